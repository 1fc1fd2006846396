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
    port.strip = true;  // as during a transfer
    z->Allocate();
  }
  LoopPort port;
  std::unique_ptr<ZmodemFraming> z = std::make_unique<ZmodemFraming>(port);
};

TEST(ZmodemFraming, HexHeaderLayout) {
  Fixture f;
  f.z->TxHeader[3] = 0x27;
  f.z->SendHexHeader(ZRINIT);
  std::string s = f.port.TakeSent();
  ASSERT_EQ(s.size(), 4u + 14 + 3);
  EXPECT_EQ(s.substr(0, 14), Z("**^B0100000027"));
  EXPECT_EQ(s.substr(s.size() - 3), std::string("\r\x8a\x11", 3));
  f.z->SendHexHeader(ZFIN);  // no XON after ZFIN and ZACK
  s = f.port.TakeSent();
  EXPECT_EQ(s.substr(s.size() - 2), "\r\x8a");
  // The header reads back in, CRC and all.
  f.port.Deliver(s);
  EXPECT_EQ(f.z->CheckForHeader(), HeaderResult::kReceived);
  EXPECT_EQ(f.z->RxType, ZFIN);
}

TEST(ZmodemFraming, EscapingRules) {
  struct Case {
    std::uint8_t last, c;
    bool escape_controls;
    std::string out;
  };
  const Case cases[] = {
      {'a', 0x0D, false, "\r"},      {'@', 0x0D, false, Z("^M")},    {0xC0, 0x8D, false, Z("^\xcd")},
      {'a', 0x10, false, Z("^P")},   {'a', 0x90, false, Z("^\xd0")}, {'a', 0x11, false, Z("^Q")},
      {'a', 0x18, false, Z("^X")},   {'a', 0x01, false, "\x01"},     {'a', 0x01, true, Z("^A")},
      {'a', 0x85, true, Z("^\xc5")}, {'a', 'A', true, "A"},          {'a', 0x7F, false, "\x7f"},
  };
  Fixture f;
  for (const auto& c : cases) {
    f.z->EscapeControls = c.escape_controls;
    f.z->LastSent = c.last;
    EXPECT_EQ(f.z->EscapeToText(c.c), c.out) << int(c.c) << " after " << int(c.last);
  }
}

// A built subpacket escapes its bytes as they would go out one at a time: the carriage
// return rule looks at the byte before, also across the start and end of the block.
TEST(ZmodemFraming, BuiltSubpacketEscapesByTheSameRules) {
  struct Case {
    std::uint8_t last;
    bool escape_controls;
    std::string data, out;
  };
  const Case cases[] = {
      {'a', false, "a@\r@\x8d\xc0\rb\r\x8d", Z("a@^M@^\xcd\xc0^Mb\r\x8d")},
      {'@', false, "\r@", Z("^M@")},
      {'a', false, std::string("\x10\x11\x13\x18\x90\x91\x93\x00\x80", 9), Z("^P^Q^S^X^\xd0^\xd1^\xd3") + "\x00\x80"s},
      {'a', true, "\x01\x85" "A\x7f\r", Z("^A^\xc5" "A\x7f^M")},
  };
  Fixture f;
  for (const auto& c : cases) {
    f.z->EscapeControls = c.escape_controls;
    f.z->LastSent = c.last;
    f.z->BuildDataSubpacket(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.z->EscapedBuffer.get()), f.z->EscapedLength), c.out)
        << c.data;
    EXPECT_EQ(f.z->LastSent, static_cast<std::uint8_t>(c.out.back()));
  }
  // The last data byte counts for what follows the block.
  f.z->EscapeControls = false;
  f.z->BuildDataSubpacket(reinterpret_cast<const std::uint8_t*>("x@"), 2);
  EXPECT_EQ(f.z->EscapeToText('\r'), Z("^M"));
}

// Sends a header of each kind from one engine and reads it with another, one byte per
// step, so that every resumable reader is exercised across calls.
TEST(ZmodemFraming, HeadersSurviveByteByByteDelivery) {
  struct Case {
    bool hex, crc32;
    std::uint8_t type;
    std::uint32_t pos;
  };
  const Case cases[] = {{true, false, ZRPOS, 0x12345678},
                        {false, false, ZDATA, 0x00180011},  // bytes that need escaping
                        {false, true, ZEOF, 0xFFFFFFFF},
                        {false, true, ZFILE, 0x03000500}};
  for (const auto& c : cases) {
    Fixture tx, rx;
    tx.z->Crc32Allowed = c.crc32;
    tx.z->SetTxPos(c.pos);
    if (c.hex)
      tx.z->SendHexHeader(c.type);
    else
      tx.z->SendBinaryHeader(c.type);
    std::string s = "noise\x11*" + tx.port.TakeSent();
    rx.z->RxPos = 7;
    HeaderResult got = HeaderResult::kPending;
    for (std::size_t i = 0; i < s.size() && got == HeaderResult::kPending; ++i) {
      rx.port.Deliver(s.substr(i, 1));
      got = rx.z->CheckForHeader();
    }
    EXPECT_EQ(got, HeaderResult::kReceived) << int(c.type);
    EXPECT_EQ(rx.z->RxType, c.type);
    EXPECT_EQ(ZmodemFraming::HeaderPos(rx.z->RxHeader), c.pos);
    EXPECT_EQ(rx.z->RxPos, c.type == ZDATA || c.type == ZEOF ? c.pos : 7u);
  }
}

TEST(ZmodemFraming, DamagedHeadersFailTheirCheck) {
  Fixture f;
  f.port.Deliver(Z("**^B0900000000"));
  f.port.Deliver("a87d\r\n");  // the right CRC is a87c
  EXPECT_EQ(f.z->CheckForHeader(), HeaderResult::kBadCheck);
  EXPECT_EQ(CommError, comm::kErrBadCheck);  // reported through the port
  EXPECT_EQ(f.z->HeaderState, 0);
  // Upper-case hex digits read as 0: the check fails.
  Fixture g;
  g.z->SetTxPos(0xABCDEF01);
  g.z->SendHexHeader(ZRPOS);
  std::string s = g.port.TakeSent();
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
  f.port.Deliver(s);
  EXPECT_EQ(f.z->CheckForHeader(), HeaderResult::kBadCheck);
}

struct SubpacketRun {
  SubpacketResult result;
  SubpacketEnd end;
  std::vector<std::uint8_t> data;
};

SubpacketRun ReadSubpacket(ZmodemFraming& z, LoopPort& port, const std::string& wire, bool crc32) {
  z.UseCrc32 = crc32;
  z.DataCount = 0;
  z.DataState = 0;
  port.Deliver(wire);
  SubpacketResult result = z.ReadDataSubpacket(1024);
  return {result, z.ReceivedEnd, std::vector<std::uint8_t>(z.DataBuffer.get(), z.DataBuffer.get() + z.DataCount)};
}

TEST(ZmodemFraming, SubpacketsRoundTripWithEveryFrameEnd) {
  struct Case {
    SubpacketEnd end;
    bool crc32;
  };
  const Case cases[] = {{SubpacketEnd::kCrcE, true},
                        {SubpacketEnd::kCrcG, true},
                        {SubpacketEnd::kCrcQ, false},
                        {SubpacketEnd::kCrcW, false}};
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 1024; ++i) data.push_back(static_cast<std::uint8_t>(i * 37));
  for (const auto& c : cases) {
    Fixture tx, rx;
    tx.z->Crc32Allowed = c.crc32;
    tx.z->FrameEnd = c.end;
    tx.z->DataCount = static_cast<std::uint16_t>(data.size());
    tx.z->BuildDataSubpacket(data.data(), data.size());
    tx.z->SendBinaryHeader(ZNAK);  // a header between building and sending changes nothing
    tx.port.TakeSent();
    tx.z->SendDataSubpacket();
    auto r = ReadSubpacket(*rx.z, rx.port, tx.port.TakeSent(), c.crc32);
    EXPECT_EQ(r.result, SubpacketResult::kEnded);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.data, data);
  }
}

TEST(ZmodemFraming, SubpacketEscapesAndErrors) {
  Fixture f;
  // ZDLE l, ZDLE m, ZDLE I decode as 7Fh, FFh, 09h; XON in the data is skipped.
  Fixture tx;
  tx.z->Crc32Allowed = false;
  const std::uint8_t expect[] = {0x7F, 0xFF, 0x09};
  tx.z->BuildDataSubpacket(expect, 3);
  tx.z->FrameEnd = SubpacketEnd::kCrcE;
  tx.z->EscapedLength = 0;  // send the hand-made data below, the CRC from the builder
  tx.z->SendDataSubpacket();
  std::string tail = tx.port.TakeSent();
  auto r = ReadSubpacket(*f.z, f.port, Z("^l\x11^m^I") + tail, false);
  EXPECT_EQ(r.result, SubpacketResult::kEnded);
  EXPECT_EQ(r.end, SubpacketEnd::kCrcE);
  EXPECT_EQ(r.data, std::vector<std::uint8_t>(expect, expect + 3));

  // A damaged byte fails the check.
  tx.z->BuildDataSubpacket(expect, 3);
  tx.z->SendDataSubpacket();
  std::string wire = tx.port.TakeSent();
  wire[0] = 'x';
  r = ReadSubpacket(*f.z, f.port, wire, false);
  EXPECT_EQ(r.result, SubpacketResult::kBadCheck);
  EXPECT_EQ(CommError, comm::kErrBadCheck);  // reported through the port

  // 1025 data bytes: too long, ended at the 1025th.
  f.port.incoming.clear();
  r = ReadSubpacket(*f.z, f.port, std::string(1025, 'a') + "tail", true);
  EXPECT_EQ(r.result, SubpacketResult::kTooLong);
  EXPECT_EQ(CommError, comm::kErrSubpacketTooLong);
  EXPECT_EQ(f.port.incoming.size(), 4u);
}

TEST(ZmodemFraming, CancelRuns) {
  Fixture f;
  f.port.Deliver(std::string(8, 0x18));
  EXPECT_EQ(f.z->CheckForHeader(), HeaderResult::kCancelled);
  EXPECT_EQ(CommError, comm::kErrCancelled);
  EXPECT_EQ(f.port.incoming.size(), 3u);  // stopped at the fifth
  // Four CANs and then something else are no cancel.
  Fixture g;
  g.port.Deliver("\x18\x18\x18\x18xyz");
  EXPECT_EQ(g.z->CheckForHeader(), HeaderResult::kPending);
  // In data, more than five are needed.
  Fixture h;
  h.port.Deliver(std::string(5, 0x18));
  h.z->UseCrc32 = true;
  EXPECT_EQ(h.z->ReadDataSubpacket(1024), SubpacketResult::kPending);
  h.port.Deliver(std::string(1, 0x18));
  EXPECT_EQ(h.z->ReadDataSubpacket(1024), SubpacketResult::kCancelled);
  EXPECT_EQ(CommError, comm::kErrCancelled);
  // The cancel sequence this engine sends.
  LoopPort port;
  auto engine = ZmodemProtocol::Make(port);
  port.sent.assign(100, 'x');
  engine->SendCancel();
  EXPECT_EQ(port.TakeSent(), std::string(8, 0x18) + std::string(10, 0x08));
  EXPECT_TRUE(engine->CancelSent);  // the receiver then takes the data in flight off the line
}

std::size_t Waiting(LoopPort& port) { return port.incoming.size(); }
std::size_t Waiting(BlockPort& port) { return port.Waiting(); }

struct ReaderCase {
  const char* name;
  std::string wire;
  bool crc32;
  std::uint16_t block_len;
  bool hex_header_first;  // the wire starts with a hex header (its CR LF precede the data)
  std::string outcome;    // the subpackets' results when it arrives in one piece
};

// Runs the reader over the wire as the engine does (a new subpacket after each result, a
// cancel forgotten), the first `first` bytes delivered before the rest, and returns what
// every call left behind. `outcome` gets the results other than pending.
template <typename Port>
std::string ReadWire(const ReaderCase& c, std::size_t first, Port& port, std::string* outcome = nullptr) {
  port.strip = true;
  ZmodemFraming z(port);
  z.Allocate();
  z.UseCrc32 = c.crc32;
  bool in_header = c.hex_header_first;
  std::string trace;
  for (const std::string& part : {c.wire.substr(0, first), c.wire.substr(first)}) {
    port.Deliver(part);
    while (port.CharReady()) {
      CommError = 0;
      if (in_header) {
        const HeaderResult h = z.CheckForHeader();
        trace += "h" + std::to_string(static_cast<int>(h)) + " ";
        in_header = h != HeaderResult::kReceived;
        continue;
      }
      const SubpacketResult r = z.ReadDataSubpacket(c.block_len);
      trace += std::to_string(static_cast<int>(r)) + ":" + std::to_string(z.DataCount) + ":" +
               std::to_string(CommError) + ":" + std::to_string(z.CanCount) + ":" + std::to_string(Waiting(port));
      if (r == SubpacketResult::kPending) {
        trace += " ";
        continue;
      }
      const std::string data(z.DataBuffer.get(), z.DataBuffer.get() + z.DataCount);
      trace += ":" + std::to_string(static_cast<int>(z.ReceivedEnd)) + ":" + data + " ";
      if (outcome) {
        static const char* const kNames[] = {"pending", "ended", "bad check", "too long", "cancelled"};
        *outcome += kNames[static_cast<int>(r)];
        if (r == SubpacketResult::kEnded) *outcome += " " + std::string(1, static_cast<char>(z.ReceivedEnd));
        *outcome += " " + std::to_string(z.DataCount) + "; ";
      }
      z.DataCount = 0;
      z.DataState = 0;
      if (r == SubpacketResult::kCancelled) z.CanCount = 0;
    }
  }
  return trace;
}

std::string Subpacket(const std::string& data, SubpacketEnd end, bool crc32) {
  Fixture tx;
  tx.z->Crc32Allowed = crc32;
  tx.z->FrameEnd = end;
  tx.z->BuildDataSubpacket(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  tx.z->SendDataSubpacket();
  return tx.port.TakeSent();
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
  hex.z->SendHexHeader(ZDATA);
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
      {"too long",
       Subpacket(random.substr(100, 40), SubpacketEnd::kCrcG, true) +
           Subpacket(random.substr(200, 16), SubpacketEnd::kCrcE, true),
       true, 16, false, "too long 16; too long 16; bad check 6; ended h 16; "},
      {"damaged", damaged + Subpacket(random.substr(0, 90), SubpacketEnd::kCrcW, true), true, 1024, false,
       "bad check 90; ended k 90; "},
      {"after a hex header", hex.port.TakeSent() + Subpacket(random, SubpacketEnd::kCrcW, false), false, 1024, true,
       "ended k 700; "},
      {"flow control flood", skipped + Subpacket(random, SubpacketEnd::kCrcE, true), true, 1024, false,
       "ended h 700; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopPort bytewise;
    std::string outcome;
    const std::string expected = ReadWire(c, c.wire.size(), bytewise, &outcome);
    EXPECT_EQ(outcome, c.outcome);
    BlockPort single;
    single.chunk = 1;
    EXPECT_EQ(ReadWire(c, c.wire.size(), single), expected);
    const std::size_t stride = c.wire.size() > 2000 ? 61 : 1;
    for (std::size_t at = 0; at <= c.wire.size(); at += stride) {
      BlockPort cut;
      cut.splits = {at};
      EXPECT_EQ(ReadWire(c, c.wire.size(), cut), expected) << "blocks cut at " << at;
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
  for (auto& b : f.z->AttnString) b = 'A';
  f.z->SendAttention();
  EXPECT_EQ(f.port.TakeSent(), std::string(32, 'A'));
  std::fill(std::begin(f.z->AttnString), std::end(f.z->AttnString), 0);
  f.z->AttnString[0] = 'x';
  f.z->AttnString[1] = 0xDD;  // a break
  f.z->AttnString[2] = 'y';
  f.z->SendAttention();
  EXPECT_EQ(f.port.TakeSent(), "xy");
  EXPECT_EQ(f.port.breaks, 1);
}

TEST(ZmodemFraming, SmallTransmitBufferRefused) {
  LoopPort small(2000);
  EXPECT_EQ(ZmodemProtocol::Make(small), nullptr);
  EXPECT_EQ(CommError, comm::Warning(comm::kErrTxBufferTooSmall));
}

}  // namespace
