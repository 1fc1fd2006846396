#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/comm_error.h"
#include "support/block_port.h"
#include "support/loop_port.h"
#include "support/random_bytes.h"
#include "xfer/zmodem_protocol.h"

namespace {

using namespace xfer;
using namespace xfer::zm;
using testsupport::BlockPort;
using testsupport::LoopPort;
using namespace std::string_literals;

std::string Z(std::string s) {  // '^' stands for ZDLE in the expected texts
  for (char& c : s)
    if (c == '^') c = 0x18;
  return s;
}

struct Fixture {
  Fixture() {
    Port.Strip = true;  // as during a transfer
    Z->Allocate();
  }
  LoopPort Port;
  std::unique_ptr<ZmodemFraming> Z = std::make_unique<ZmodemFraming>(Port);
};

TEST(ZmodemFraming, HexHeaderLayout) {
  Fixture f;
  f.Z->TxHeader[3] = 0x27;
  f.Z->SendHexHeader(ZRINIT);
  std::string s = f.Port.TakeSent();
  ASSERT_EQ(s.size(), 4u + 14 + 3);
  EXPECT_EQ(s.substr(0, 14), Z("**^B0100000027"));
  EXPECT_EQ(s.substr(s.size() - 3), std::string("\r\x8a\x11", 3));
  f.Z->SendHexHeader(ZFIN);  // no XON after ZFIN and ZACK
  s = f.Port.TakeSent();
  EXPECT_EQ(s.substr(s.size() - 2), "\r\x8a");
  // The header reads back in, CRC and all.
  f.Port.Deliver(s);
  EXPECT_EQ(f.Z->CheckForHeader(), HeaderResult::kReceived);
  EXPECT_EQ(f.Z->RxType, ZFIN);
}

TEST(ZmodemFraming, EscapingRules) {
  struct Case {
    std::uint8_t Last, C;
    bool EscapeControls;
    std::string Out;
  };
  const Case cases[] = {
      {'a', 0x0D, false, "\r"},      {'@', 0x0D, false, Z("^M")},    {0xC0, 0x8D, false, Z("^\xcd")},
      {'a', 0x10, false, Z("^P")},   {'a', 0x90, false, Z("^\xd0")}, {'a', 0x11, false, Z("^Q")},
      {'a', 0x18, false, Z("^X")},   {'a', 0x01, false, "\x01"},     {'a', 0x01, true, Z("^A")},
      {'a', 0x85, true, Z("^\xc5")}, {'a', 'A', true, "A"},          {'a', 0x7F, false, "\x7f"},
  };
  Fixture f;
  for (const auto& c : cases) {
    f.Z->EscapeControls = c.EscapeControls;
    f.Z->LastSent = c.Last;
    EXPECT_EQ(f.Z->EscapeToText(c.C), c.Out) << int(c.C) << " after " << int(c.Last);
  }
}

// A built subpacket escapes its bytes as they would go out one at a time: the carriage
// return rule looks at the byte before, also across the start and end of the block.
TEST(ZmodemFraming, BuiltSubpacketEscapesByTheSameRules) {
  struct Case {
    std::uint8_t Last;
    bool EscapeControls;
    std::string Data, Out;
  };
  const Case cases[] = {
      {'a', false, "a@\r@\x8d\xc0\rb\r\x8d", Z("a@^M@^\xcd\xc0^Mb\r\x8d")},
      {'@', false, "\r@", Z("^M@")},
      {'a', false, std::string("\x10\x11\x13\x18\x90\x91\x93\x00\x80", 9), Z("^P^Q^S^X^\xd0^\xd1^\xd3") + "\x00\x80"s},
      {'a', true, "\x01\x85"s + "A\x7f\r", Z("^A^\xc5"s + "A\x7f^M")},
  };
  Fixture f;
  for (const auto& c : cases) {
    f.Z->EscapeControls = c.EscapeControls;
    f.Z->LastSent = c.Last;
    f.Z->BuildDataSubpacket(reinterpret_cast<const std::uint8_t*>(c.Data.data()), c.Data.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Z->EscapedBuffer.get()), f.Z->EscapedLength), c.Out)
        << c.Data;
    EXPECT_EQ(f.Z->LastSent, static_cast<std::uint8_t>(c.Out.back()));
  }
  // The last data byte counts for what follows the block.
  f.Z->EscapeControls = false;
  f.Z->BuildDataSubpacket(reinterpret_cast<const std::uint8_t*>("x@"), 2);
  EXPECT_EQ(f.Z->EscapeToText('\r'), Z("^M"));
}

// Sends a header of each kind from one engine and reads it with another, one byte per
// step, so that every resumable reader is exercised across calls.
TEST(ZmodemFraming, HeadersSurviveByteByByteDelivery) {
  struct Case {
    bool Hex, Crc32;
    std::uint8_t Type;
    std::uint32_t Pos;
  };
  const Case cases[] = {{true, false, ZRPOS, 0x12345678},
                        {false, false, ZDATA, 0x00180011},  // bytes that need escaping
                        {false, true, ZEOF, 0xFFFFFFFF},
                        {false, true, ZFILE, 0x03000500}};
  for (const auto& c : cases) {
    Fixture tx, rx;
    tx.Z->Crc32Allowed = c.Crc32;
    tx.Z->SetTxPos(c.Pos);
    if (c.Hex)
      tx.Z->SendHexHeader(c.Type);
    else
      tx.Z->SendBinaryHeader(c.Type);
    std::string s = "noise\x11*" + tx.Port.TakeSent();
    rx.Z->RxPos = 7;
    HeaderResult got = HeaderResult::kPending;
    for (std::size_t i = 0; i < s.size() && got == HeaderResult::kPending; ++i) {
      rx.Port.Deliver(s.substr(i, 1));
      got = rx.Z->CheckForHeader();
    }
    EXPECT_EQ(got, HeaderResult::kReceived) << int(c.Type);
    EXPECT_EQ(rx.Z->RxType, c.Type);
    EXPECT_EQ(ZmodemFraming::HeaderPos(rx.Z->RxHeader), c.Pos);
    EXPECT_EQ(rx.Z->RxPos, c.Type == ZDATA || c.Type == ZEOF ? c.Pos : 7u);
  }
}

TEST(ZmodemFraming, DamagedHeadersFailTheirCheck) {
  Fixture f;
  f.Port.Deliver(Z("**^B0900000000"));
  f.Port.Deliver("a87d\r\n");  // the right CRC is a87c
  EXPECT_EQ(f.Z->CheckForHeader(), HeaderResult::kBadCheck);
  EXPECT_EQ(CommError, comm::kErrBadCheck);  // reported through the port
  // The search starts afresh behind it: the next header reads.
  f.Port.Deliver(Z("**^B0900000000a87c\r\n"));
  EXPECT_EQ(f.Z->CheckForHeader(), HeaderResult::kReceived);
  f.Z->StartHeader();
  // Upper-case hex digits read as 0: the check fails.
  Fixture g;
  g.Z->SetTxPos(0xABCDEF01);
  g.Z->SendHexHeader(ZRPOS);
  std::string s = g.Port.TakeSent();
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
  f.Port.Deliver(s);
  EXPECT_EQ(f.Z->CheckForHeader(), HeaderResult::kBadCheck);
}

struct SubpacketRun {
  SubpacketResult Result;
  SubpacketEnd End;
  std::vector<std::uint8_t> Data;
};

SubpacketRun ReadSubpacket(ZmodemFraming& z, LoopPort& port, const std::string& wire, bool crc32) {
  z.UseCrc32 = crc32;
  z.StartSubpacket();
  port.Deliver(wire);
  SubpacketResult result = z.ReadDataSubpacket(1024);
  return {result, z.ReceivedEnd, std::vector<std::uint8_t>(z.DataBuffer.get(), z.DataBuffer.get() + z.DataCount())};
}

TEST(ZmodemFraming, SubpacketsRoundTripWithEveryFrameEnd) {
  struct Case {
    SubpacketEnd End;
    bool Crc32;
  };
  const Case cases[] = {{SubpacketEnd::kCrcE, true},
                        {SubpacketEnd::kCrcG, true},
                        {SubpacketEnd::kCrcQ, false},
                        {SubpacketEnd::kCrcW, false}};
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 1024; ++i) data.push_back(static_cast<std::uint8_t>(i * 37));
  for (const auto& c : cases) {
    Fixture tx, rx;
    tx.Z->Crc32Allowed = c.Crc32;
    tx.Z->FrameEnd = c.End;
    tx.Z->BuildDataSubpacket(data.data(), data.size());
    tx.Z->SendBinaryHeader(ZNAK);  // a header between building and sending changes nothing
    tx.Port.TakeSent();
    tx.Z->SendDataSubpacket();
    auto r = ReadSubpacket(*rx.Z, rx.Port, tx.Port.TakeSent(), c.Crc32);
    EXPECT_EQ(r.Result, SubpacketResult::kEnded);
    EXPECT_EQ(r.End, c.End);
    EXPECT_EQ(r.Data, data);
  }
}

TEST(ZmodemFraming, SubpacketEscapesAndErrors) {
  Fixture f;
  // ZDLE l, ZDLE m, ZDLE I decode as 7Fh, FFh, 09h; XON in the data is skipped.
  Fixture tx;
  tx.Z->Crc32Allowed = false;
  const std::uint8_t expect[] = {0x7F, 0xFF, 0x09};
  tx.Z->BuildDataSubpacket(expect, 3);
  tx.Z->FrameEnd = SubpacketEnd::kCrcE;
  tx.Z->EscapedLength = 0;  // send the hand-made data below, the CRC from the builder
  tx.Z->SendDataSubpacket();
  std::string tail = tx.Port.TakeSent();
  auto r = ReadSubpacket(*f.Z, f.Port, Z("^l\x11^m^I") + tail, false);
  EXPECT_EQ(r.Result, SubpacketResult::kEnded);
  EXPECT_EQ(r.End, SubpacketEnd::kCrcE);
  EXPECT_EQ(r.Data, std::vector<std::uint8_t>(expect, expect + 3));

  // A damaged byte fails the check.
  tx.Z->BuildDataSubpacket(expect, 3);
  tx.Z->SendDataSubpacket();
  std::string wire = tx.Port.TakeSent();
  wire[0] = 'x';
  r = ReadSubpacket(*f.Z, f.Port, wire, false);
  EXPECT_EQ(r.Result, SubpacketResult::kBadCheck);
  EXPECT_EQ(CommError, comm::kErrBadCheck);  // reported through the port

  // 1025 data bytes: too long, ended at the 1025th.
  f.Port.Incoming.clear();
  r = ReadSubpacket(*f.Z, f.Port, std::string(1025, 'a') + "tail", true);
  EXPECT_EQ(r.Result, SubpacketResult::kTooLong);
  EXPECT_EQ(CommError, comm::kErrSubpacketTooLong);
  EXPECT_EQ(f.Port.Incoming.size(), 4u);
}

TEST(ZmodemFraming, CancelRuns) {
  Fixture f;
  f.Port.Deliver(std::string(8, 0x18));
  EXPECT_EQ(f.Z->CheckForHeader(), HeaderResult::kCancelled);
  EXPECT_EQ(CommError, comm::kErrCancelled);
  EXPECT_EQ(f.Port.Incoming.size(), 3u);  // stopped at the fifth
  // Four CANs and then something else are no cancel.
  Fixture g;
  g.Port.Deliver("\x18\x18\x18\x18xyz");
  EXPECT_EQ(g.Z->CheckForHeader(), HeaderResult::kPending);
  // In data, more than five are needed.
  Fixture h;
  h.Port.Deliver(std::string(5, 0x18));
  h.Z->UseCrc32 = true;
  EXPECT_EQ(h.Z->ReadDataSubpacket(1024), SubpacketResult::kPending);
  h.Port.Deliver(std::string(1, 0x18));
  EXPECT_EQ(h.Z->ReadDataSubpacket(1024), SubpacketResult::kCancelled);
  EXPECT_EQ(CommError, comm::kErrCancelled);
  // The cancel sequence this engine sends.
  LoopPort port;
  auto engine = ZmodemProtocol::Make(port);
  port.Sent.assign(100, 'x');
  engine->SendCancel();
  EXPECT_EQ(port.TakeSent(), std::string(8, 0x18) + std::string(10, 0x08));
  EXPECT_TRUE(engine->CancelSent);  // the receiver then takes the data in flight off the line
}

std::size_t Waiting(LoopPort& port) { return port.Incoming.size(); }
std::size_t Waiting(BlockPort& port) { return port.Waiting(); }

struct ReaderCase {
  const char* Name;
  std::string Wire;
  bool Crc32;
  std::uint16_t BlockLen;
  bool HexHeaderFirst;  // the wire starts with a hex header (its CR LF precede the data)
  std::string Outcome;  // the subpackets' results when it arrives in one piece
};

// Runs the reader over the wire as the engine does (a new subpacket after each result, a
// cancel forgotten), the first `first` bytes delivered before the rest, and returns what
// every call left behind. `outcome` gets the results other than pending.
template <typename Port>
std::string ReadWire(const ReaderCase& c, std::size_t first, Port& port, std::string* outcome = nullptr) {
  port.Strip = true;
  ZmodemFraming z(port);
  z.Allocate();
  z.UseCrc32 = c.Crc32;
  bool in_header = c.HexHeaderFirst;
  std::string trace;
  for (const std::string& part : {c.Wire.substr(0, first), c.Wire.substr(first)}) {
    port.Deliver(part);
    while (port.CharReady()) {
      CommError = 0;
      if (in_header) {
        const HeaderResult h = z.CheckForHeader();
        trace += "h" + std::to_string(static_cast<int>(h)) + " ";
        in_header = h != HeaderResult::kReceived;
        continue;
      }
      const SubpacketResult r = z.ReadDataSubpacket(c.BlockLen);
      trace += std::to_string(static_cast<int>(r)) + ":" + std::to_string(z.DataCount()) + ":" +
               std::to_string(CommError) + ":" + std::to_string(Waiting(port));
      if (r == SubpacketResult::kPending) {
        trace += " ";
        continue;
      }
      const std::string data(z.DataBuffer.get(), z.DataBuffer.get() + z.DataCount());
      trace += ":" + std::to_string(static_cast<int>(z.ReceivedEnd)) + ":" + data + " ";
      if (outcome) {
        static const char* const kNames[] = {"pending", "ended", "bad check", "too long", "cancelled"};
        *outcome += kNames[static_cast<int>(r)];
        if (r == SubpacketResult::kEnded) *outcome += " " + std::string(1, static_cast<char>(z.ReceivedEnd));
        *outcome += " " + std::to_string(z.DataCount()) + "; ";
      }
      z.StartSubpacket();
      if (r == SubpacketResult::kCancelled) z.ResetCancelCount();
    }
  }
  return trace;
}

std::string Subpacket(const std::string& data, SubpacketEnd end, bool crc32) {
  Fixture tx;
  tx.Z->Crc32Allowed = crc32;
  tx.Z->FrameEnd = end;
  tx.Z->BuildDataSubpacket(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  tx.Z->SendDataSubpacket();
  return tx.Port.TakeSent();
}

// The block reader and the byte reader must agree call by call, wherever the line's
// blocks and the engine's steps cut the bytes: one byte at a time, and a cut at every
// offset both between two blocks of one step and between two steps.
TEST(ZmodemFraming, SubpacketReaderGivesTheSameResultsHoweverTheBytesAreCut) {
  std::string all_values;
  for (int i = 0; i < 256; ++i) all_values += static_cast<char>(i);
  const std::string random = support::RandomBytes(700, 14);
  std::string with_flow = Subpacket(all_values + "@\r@\x8d", SubpacketEnd::kCrcG, true);
  for (std::size_t at : {200u, 101u, 40u, 7u}) with_flow.insert(at, at % 2 ? "\x11" : "\x93");
  std::string damaged = Subpacket(random.substr(0, 90), SubpacketEnd::kCrcW, true);
  damaged[45] ^= 1;
  Fixture hex;
  hex.Z->SendHexHeader(ZDATA);
  const std::string cans = std::string(6, 0x18);
  const std::string skipped = std::string(3500, 0x11);  // with the data, more than one step takes
  const ReaderCase cases[] = {
      {"every value, flow control between", with_flow + Subpacket("ab", SubpacketEnd::kCrcW, true), true, 1024, false,
       "ended i 260; ended k 2; "},
      {"crc-16, escapes on escapes",
       Subpacket(std::string(300, 0x18) + random.substr(0, 200), SubpacketEnd::kCrcE, false), false, 1024, false,
       "ended h 500; "},
      {"hand-made escapes", Z("ab^^cd^l^m^\x11^I") + Subpacket("", SubpacketEnd::kCrcQ, true), true, 1024, false,
       "bad check 9; "},  // the check is that of no data
      {"ZDLE flood", std::string(40, 0x18), true, 1024, false,
       "cancelled 2; cancelled 2; cancelled 2; cancelled 2; cancelled 2; cancelled 2; "},
      {"cancel in the data", std::string(50, 'd') + cans + Subpacket("xyz", SubpacketEnd::kCrcW, false), false, 1024,
       false, "cancelled 52; ended k 3; "},  // the first two pairs of CANs read as escaped data
      {"data between CANs", cans.substr(0, 2) + "ab" + cans.substr(0, 4) + Subpacket("xyz", SubpacketEnd::kCrcW, false),
       false, 1024, false, "bad check 8; "},  // the data start the count of CANs anew: no cancel
      {"too long",
       Subpacket(random.substr(100, 40), SubpacketEnd::kCrcG, true) +
           Subpacket(random.substr(200, 16), SubpacketEnd::kCrcE, true),
       true, 16, false, "too long 16; too long 16; bad check 6; ended h 16; "},
      {"damaged", damaged + Subpacket(random.substr(0, 90), SubpacketEnd::kCrcW, true), true, 1024, false,
       "bad check 90; ended k 90; "},
      {"after a hex header", hex.Port.TakeSent() + Subpacket(random, SubpacketEnd::kCrcW, false), false, 1024, true,
       "ended k 700; "},
      {"flow control flood", skipped + Subpacket(random, SubpacketEnd::kCrcE, true), true, 1024, false,
       "ended h 700; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopPort bytewise;
    std::string outcome;
    const std::string expected = ReadWire(c, c.Wire.size(), bytewise, &outcome);
    EXPECT_EQ(outcome, c.Outcome);
    BlockPort single;
    single.Chunk = 1;
    EXPECT_EQ(ReadWire(c, c.Wire.size(), single), expected);
    const std::size_t stride = c.Wire.size() > 2000 ? 61 : 1;
    for (std::size_t at = 0; at <= c.Wire.size(); at += stride) {
      BlockPort cut;
      cut.Splits = {at};
      EXPECT_EQ(ReadWire(c, c.Wire.size(), cut), expected) << "blocks cut at " << at;
      LoopPort steps;
      const std::string stepped = ReadWire(c, at, steps);
      BlockPort stepped_blocks;
      EXPECT_EQ(ReadWire(c, at, stepped_blocks), stepped) << "steps cut at " << at;
      if (HasFailure()) return;
    }
  }
}

TEST(ZmodemFraming, AttentionStringIsSentUpToItsEnd) {
  Fixture f;
  for (auto& b : f.Z->AttnString) b = 'A';
  f.Z->SendAttention();
  EXPECT_EQ(f.Port.TakeSent(), std::string(32, 'A'));
  std::fill(std::begin(f.Z->AttnString), std::end(f.Z->AttnString), 0);
  f.Z->AttnString[0] = 'x';
  f.Z->AttnString[1] = 0xDD;  // a break
  f.Z->AttnString[2] = 'y';
  f.Z->SendAttention();
  EXPECT_EQ(f.Port.TakeSent(), "xy");
  EXPECT_EQ(f.Port.Breaks, 1);
}

TEST(ZmodemFraming, SmallTransmitBufferRefused) {
  LoopPort small(2000);
  EXPECT_EQ(ZmodemProtocol::Make(small), nullptr);
  EXPECT_EQ(CommError, comm::Warning(comm::kErrTxBufferTooSmall));
}

}  // namespace
