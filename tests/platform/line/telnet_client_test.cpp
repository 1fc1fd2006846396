/*
 * Drives a Telnet client with literal byte sequences and checks three outputs: the data left after
 * the protocol is removed, the replies owed to the server, and the bytes that encoded keystrokes
 * become. Every test calls Start first, because the opening offers decide which later server
 * commands are plain acknowledgements and which need an answer. Option state and half-received
 * commands live in the client object, so a test that needs a clean negotiation builds a new one.
 */
#include "platform/line/telnet_client.h"

#include <gtest/gtest.h>

#include <string>

using platform::TelnetClient;

namespace {

constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa', SE = '\xf0';

struct Feed {
  std::string Data, Reply;
};

// The result holds only what this one call produced. Anything unfinished stays in t, which is why
// the caller must keep passing the same client for a split stream.
Feed Receive(TelnetClient& t, const std::string& bytes) {
  Feed f;
  t.Receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), f.Data, f.Reply);
  return f;
}

// The cast is needed because braces reject a narrowing int to char conversion.
std::string Cmd(char verb, int option) { return std::string{IAC, verb, static_cast<char>(option)}; }

}  // namespace

TEST(TelnetClient, OpeningOffersAskForBinarySgaEchoAndOfferTtypeNaws) {
  TelnetClient t;
  std::string out;
  t.Start(out);
  EXPECT_EQ(out, Cmd(WILL, 0) + Cmd(DO, 0) + Cmd(DO, 3) + Cmd(WILL, 3) + Cmd(DO, 1) + Cmd(WILL, 24) + Cmd(WILL, 31));
}

// Each row: what the server sends after our opening offers, and exactly what we answer.
TEST(TelnetClient, NegotiationAnswersAsATable) {
  struct Row {
    const char* Name;
    std::string In;
    std::string Reply;
  } rows[] = {
      {"acks of our offers need no answer", Cmd(DO, 0) + Cmd(WILL, 0) + Cmd(WILL, 3) + Cmd(DO, 3) + Cmd(WILL, 1), ""},
      {"NAWS accepted sends the size", Cmd(DO, 31), std::string{IAC, SB, 31, 0, 80, 0, 24, IAC, SE}},
      {"unknown DO refused", Cmd(DO, 34), Cmd(WONT, 34)},
      {"unknown WILL refused", Cmd(WILL, 37), Cmd(DONT, 37)},
      {"server refuses binary: no answer, no loop", Cmd(WONT, 0) + Cmd(DONT, 0), ""},
      {"server asks us to echo: refused", Cmd(DO, 1), Cmd(WONT, 1)},
      {"TTYPE SEND answered with ANSI", Cmd(DO, 24) + std::string{IAC, SB, 24, 1, IAC, SE},
       std::string{IAC, SB, 24, 0} + "ANSI" + std::string{IAC, SE}},
      {"repeated WILL after agreement ignored", Cmd(WILL, 1) + Cmd(WILL, 1) + Cmd(WILL, 1), ""},
      {"server turns echo off later", Cmd(WILL, 1) + Cmd(WONT, 1), Cmd(DONT, 1)},
  };
  // A new client per row keeps one row's agreed options from silencing the answer another row
  // expects. The opening offers are discarded, so Reply shows the reaction alone.
  for (const Row& row : rows) {
    TelnetClient t;
    std::string opening;
    t.Start(opening);
    Feed f = Receive(t, row.In);
    EXPECT_EQ(f.Reply, row.Reply) << row.Name;
    EXPECT_EQ(f.Data, "") << row.Name;
  }
}

TEST(TelnetClient, ProtocolIsRemovedFromDataEvenWhenSplitAcrossReads) {
  TelnetClient t;
  std::string opening;
  t.Start(opening);
  // The doubled IAC must come out as one FFh data byte, whereas the subnegotiation and the
  // two-byte command F1h must vanish.
  const std::string stream = "ab" + Cmd(WILL, 1) + "c" + std::string{IAC, IAC} + "d" +
                             std::string{IAC, SB, 24, 1, IAC, SE} + std::string{IAC, '\xf1'} + "e";
  // Byte by byte: every split point is crossed once.
  Feed all;
  for (char c : stream) {
    Feed f = Receive(t, std::string(1, c));
    all.Data += f.Data;
    all.Reply += f.Reply;
  }
  EXPECT_EQ(all.Data, std::string("abc\xff"
                                  "de"));
  EXPECT_TRUE(t.RemoteEcho());
}

TEST(TelnetClient, CarriageReturnOutsideBinaryModeTravelsAsCrNul) {
  TelnetClient t;
  std::string opening, out;
  t.Start(opening);
  // Outside binary mode a CR gains a NUL, and FFh is doubled in either mode because it would
  // otherwise start a command. Two keys thus become four bytes.
  t.Encode('\r', out);
  t.Encode(0xFF, out);
  EXPECT_EQ(out, std::string("\r\0\xff\xff", 4));
  // Receiving reverses it: CR NUL shrinks to CR, but CR LF passes unchanged, so seven bytes give
  // six.
  EXPECT_EQ(Receive(t, std::string("x\r\0y\r\nz", 7)).Data, "x\ry\r\nz");

  // DO 0 accepts our offer to send binary and WILL 0 accepts our request to receive it; each
  // direction switches separately.
  Receive(t, Cmd(DO, 0) + Cmd(WILL, 0));  // binary both ways now
  ASSERT_TRUE(t.BinaryIn() && t.BinaryOut());
  out.clear();
  t.Encode('\r', out);
  EXPECT_EQ(out, "\r");
  // In binary mode the NUL after a CR is data and has to survive.
  EXPECT_EQ(Receive(t, std::string("\r\0", 2)).Data, std::string("\r\0", 2));
}
