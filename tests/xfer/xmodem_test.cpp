#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_error.h"
#include "comm/crc.h"
#include "engine_link.h"
#include "flood_port.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "support/block_port.h"
#include "support/loop_port.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "xfer/xmodem_protocol.h"
#include "xfer/ymodem_protocol.h"

namespace {

using platform::HostClock;
using testsupport::BlockPort;
using testsupport::LoopPort;
using xfer::XmodemProtocol;

using support::RandomBytes;

// One block as a sender puts it on the line.
std::string Block(std::uint8_t number, const std::string& data, bool crc) {
  std::string b;
  b += static_cast<char>(data.size() == 1024 ? xfer::kStx : xfer::kSoh);
  b += static_cast<char>(number);
  b += static_cast<char>(255 - number);
  b += data;
  if (crc) {
    std::uint16_t c = comm::Crc16Block(data.data(), data.size());
    b += static_cast<char>(c >> 8);
    b += static_cast<char>(c & 0xFF);
  } else {
    std::uint8_t sum = 0;
    for (char ch : data) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(ch));
    b += static_cast<char>(sum);
  }
  return b;
}

struct Sent {
  std::int64_t Ms;
  std::uint8_t Byte;
};

// Steps one engine alone, noting when each byte it sends appears on the line; `peer`
// may answer (it gets the time and the bytes sent so far).
template <typename Step>
std::vector<Sent> RunAlone(LoopPort& port, Step step, std::function<void(std::vector<Sent>&)> peer = {}) {
  std::vector<Sent> log;
  std::int64_t start = HostClock::MonotonicMs();
  for (;;) {
    bool done = step() == xfer::kStepFinished;
    for (char c : port.TakeSent()) log.push_back({HostClock::MonotonicMs() - start, static_cast<std::uint8_t>(c)});
    if (done) break;
    if (peer) peer(log);
  }
  return log;
}

// A sender of `file` whose receiver has asked with 'C'.
std::unique_ptr<XmodemProtocol> StartedSender(LoopPort& port, const char* file) {
  auto tx = XmodemProtocol::Create(port, false, false);
  tx->SetFileMask(file);
  CommError = 0;
  tx->PrepareTransmit();
  port.Deliver("C");
  return tx;
}

class Xmodem : public ::testing::Test {
 protected:
  support::TempDir dir_;
  support::VirtualClock clock_{5};  // last: on once the other members are made, off before they go
};

TEST_F(Xmodem, FileArrivesInWholePaddedBlocks) {
  struct Case {
    std::size_t Size;
    bool ReceiverCrc;
  } cases[] = {{0, true}, {1000, true}, {1000, false}, {1024, true}, {5000, false}, {16384, true}, {70000, true}};
  for (const Case& c : cases) {
    std::string content = RandomBytes(c.Size, static_cast<unsigned>(c.Size));
    dir_.Write("UP.BIN", content);
    std::filesystem::remove(dir_.path() / "DOWN.BIN");
    LoopPort sport, rport;
    auto sender = XmodemProtocol::Create(sport, false, false);
    auto receiver = XmodemProtocol::Create(rport, false, false);
    sender->SetFileMask("UP.BIN");
    receiver->SetReceiveName("DOWN.BIN");
    if (!c.ReceiverCrc) receiver->CheckType = 1;
    auto r = xfertest::RunLink(*sender, sport, *receiver, rport);
    EXPECT_EQ(r.SenderError, 0) << c.Size;
    EXPECT_EQ(r.ReceiverError, 0) << c.Size;
    EXPECT_EQ(sender->CheckType, c.ReceiverCrc ? 3 : 1);
    std::string expected = content;
    expected.resize((c.Size + 127) / 128 * 128, '\x1A');
    EXPECT_EQ(dir_.Read("DOWN.BIN"), expected) << c.Size;
  }
}

// A sender's line that damages the byte at offset `at` of its blocks once.
struct DamagingPort : LoopPort {
  std::size_t At = SIZE_MAX;
  std::size_t Count = 0;
  void PutBlock(const std::uint8_t* data, std::size_t n, std::size_t& sent_count) override {
    std::string b(reinterpret_cast<const char*>(data), n);
    if (At >= Count && At < Count + n) b[At - Count] ^= 0x20;
    Count += n;
    LoopPort::PutBlock(reinterpret_cast<const std::uint8_t*>(b.data()), n, sent_count);
  }
};

// The receiver copies what the line holds in blocks; wherever the blocks end, the file and
// every answer must be what byte by byte gives, a damaged block included.
TEST_F(Xmodem, BlockReadsOfTheLineChangeNothing) {
  struct Case {
    bool Use1k, Streaming, Crc, Damage;
  } cases[] = {{false, false, false, true}, {true, false, true, true}, {true, true, true, false}};
  const std::string content = RandomBytes(9000, 3);
  dir_.Write("UP.BIN", content);
  for (const Case& c : cases) {
    auto run = [&](LoopPort& rport) {
      std::filesystem::remove(dir_.path() / "DOWN.BIN");
      DamagingPort sport;
      if (c.Damage) sport.At = 600;
      auto sender = XmodemProtocol::Create(sport, c.Use1k, c.Streaming);
      auto receiver = XmodemProtocol::Create(rport, c.Use1k, c.Streaming);
      sender->SetFileMask("UP.BIN");
      receiver->SetReceiveName("DOWN.BIN");
      if (!c.Crc) receiver->CheckType = 1;
      std::string answers;
      auto r = xfertest::RunLink(*sender, sport, *receiver, rport,
                                 [&] { answers.append(sport.Incoming.begin(), sport.Incoming.end()); });
      std::string text = std::to_string(r.SenderError) + " " + std::to_string(r.ReceiverError) + " answers";
      for (char a : answers) text += " " + std::to_string(static_cast<std::uint8_t>(a));
      const std::string got = dir_.Read("DOWN.BIN");
      return text + " file " + std::to_string(got.size()) + (got.starts_with(content) ? " whole" : " damaged");
    };
    LoopPort bytewise;
    const std::string expected = run(bytewise);
    EXPECT_NE(expected.find(" whole"), std::string::npos) << expected;
    for (std::size_t chunk : {1u, 7u, 130u, 5000u}) {
      BlockPort blocks;
      blocks.Chunk = chunk;
      EXPECT_EQ(run(blocks), expected) << c.Use1k << c.Streaming << " chunk " << chunk;
    }
  }
}

// A block that is already in the port is checked and answered without the engine idling
// over it (an idle wait per few bytes made a fast line wait ~16 ms for each ACK).
TEST_F(Xmodem, WaitingBlockIsAnsweredWithoutIdleWaits) {
  for (bool crc : {true, false}) {
    SCOPED_TRACE(crc ? "CRC" : "checksum");
    std::filesystem::remove(dir_.path() / "X.BIN");
    LoopPort port;
    auto rx = XmodemProtocol::Create(port, false, false);
    rx->SetReceiveName("X.BIN");
    if (!crc) rx->CheckType = 1;
    CommError = 0;
    rx->PrepareReceive();
    const std::string data = RandomBytes(16 * 128, 9);
    int delivered = 0;
    std::uint64_t waits = 0;
    auto log = RunAlone(
        port, [&] { return rx->ReceiveStep(); },
        [&](std::vector<Sent>& sent) {
          // Each block (then the EOTs) as soon as the previous one is answered.
          if (sent.empty() || static_cast<int>(sent.size()) <= delivered) return;
          if (delivered == 0) waits = platform::IdleWaitCount();
          if (delivered < 16)
            port.Deliver(Block(static_cast<std::uint8_t>(delivered + 1), data.substr(delivered * 128, 128), crc));
          else
            port.Deliver("\x04");
          ++delivered;
        });
    EXPECT_EQ(CommError, 0);
    EXPECT_EQ(dir_.Read("X.BIN"), data);
    ASSERT_EQ(log.size(), 19u);  // the start character, 16 ACKs, NAK and ACK for the two EOTs
    EXPECT_EQ(platform::IdleWaitCount() - waits, 0u) << "idle waits for 16 blocks";
  }
}

// The sender's counterpart: an ACK that is already waiting leads to the next block without
// the engine idling between the reply and the block.
TEST_F(Xmodem, AnsweredBlockIsFollowedWithoutIdleWaits) {
  const std::string data = RandomBytes(16 * 128, 10);
  dir_.Write("UP.BIN", data);
  LoopPort port;
  auto tx = StartedSender(port, "UP.BIN");
  std::uint64_t waits = platform::IdleWaitCount();
  std::size_t answered = 0;
  auto log = RunAlone(
      port, [&] { return tx->TransmitStep(); },
      [&](std::vector<Sent>& sent) {
        // ACK each block (and the EOT) once it is all on the line.
        const std::size_t whole = (answered + 1) * 133;
        if (answered < 16 ? sent.size() >= whole : sent.size() > 16 * 133 + (answered - 16)) {
          port.Deliver("\x06");
          ++answered;
        }
      });
  EXPECT_EQ(CommError, 0);
  EXPECT_EQ(answered, 17u);
  EXPECT_EQ(platform::IdleWaitCount() - waits, 0u) << "idle waits for 16 blocks";
}

// Esc while a streaming sender is far ahead: its data keeps arriving for seconds after the
// cancel. All of it is taken off the line (the terminal would show it), the BBS's text right
// behind it is kept.
TEST_F(Xmodem, CancelTakesTheDataInFlightOffTheLine) {
  for (bool ymodem_g : {false, true}) {
    SCOPED_TRACE(ymodem_g ? "Ymodem-G" : "Xmodem");
    LoopPort port;
    std::unique_ptr<XmodemProtocol> rx;
    if (ymodem_g)
      rx = xfer::YmodemProtocol::Create(port, true, true);
    else
      rx = XmodemProtocol::Create(port, false, false);
    rx->SetReceiveName("X.BIN");
    CommError = 0;
    rx->PrepareReceive();
    // The far side streams binary data for 3 s after the user's Esc, then writes its menu.
    const std::int64_t until = HostClock::MonotonicMs() + 3000;
    bool menu = false;
    int poller = platform::AddPoller([&] {
      if (!port.Abort) return false;
      if (HostClock::MonotonicMs() < until) {
        port.Deliver(std::string("\x02\x00\xff\x1a\x18garbage\x01", 13));
      } else if (!menu) {
        port.Deliver("\r\nMenu: ");
        menu = true;
      }
      return false;
    });
    port.Deliver("\x01\x01");  // a block has begun
    RunAlone(port, [&] {
      if (!port.Incoming.empty() || port.Abort) port.Abort = true;
      return rx->ReceiveStep();
    });
    platform::RemovePoller(poller);
    EXPECT_EQ(CommError, comm::kErrCancelled);
    EXPECT_TRUE(menu);
    EXPECT_TRUE(port.Incoming.empty()) << port.Incoming.size() << " bytes left for the terminal";
    EXPECT_EQ(rx->TextBehindData.Text(), "\r\nMenu: ");
  }
}

TEST_F(Xmodem, SilentSenderGetsFourCsThenNaksThenTimesOut) {
  LoopPort port;
  auto rx = XmodemProtocol::Create(port, false, false);
  rx->SetReceiveName("X.BIN");
  CommError = 0;
  rx->PrepareReceive();
  auto log = RunAlone(port, [&] { return rx->ReceiveStep(); });
  EXPECT_EQ(CommError, comm::kErrTimeout);
  std::string chars;
  for (const Sent& s : log) chars += static_cast<char>(s.Byte);
  EXPECT_EQ(chars, std::string("CCCC") + std::string(6, '\x15'));
  // 182 ticks a wait; each wait may end up to one tick late.
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_NEAR(log[i].Ms, 10000.0 * i, 60.0 * i + 50) << i;
}

TEST_F(Xmodem, SilentReceiverEndsTheSendAfterAboutHundredSeconds) {
  dir_.Write("UP.BIN", "data");
  LoopPort port;
  auto tx = XmodemProtocol::Create(port, false, false);
  tx->SetFileMask("UP.BIN");
  std::int64_t start = HostClock::MonotonicMs();
  tx->Transmit();
  EXPECT_EQ(CommError, comm::kErrTimeout);
  EXPECT_NEAR(HostClock::MonotonicMs() - start, 100000, 1500);
  EXPECT_TRUE(port.Sent.empty());
}

TEST_F(Xmodem, UnansweredEotIsRepeatedEveryFiveSeconds) {
  dir_.Write("EMPTY", "");
  LoopPort port;
  auto tx = StartedSender(port, "EMPTY");
  auto log = RunAlone(
      port, [&] { return tx->TransmitStep(); },
      [&](std::vector<Sent>& sent) {
        if (sent.size() >= 6) port.Abort = true;  // the user gives up
      });
  EXPECT_EQ(CommError, comm::kErrCancelled);
  ASSERT_GE(log.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(log[i].Byte, xfer::kEot);
    EXPECT_NEAR(log[i].Ms - log[0].Ms, 5000.0 * i, 60.0 * i + 50) << i;
  }
  // After the EOTs: the cancel sequence.
  std::string rest;
  for (std::size_t i = 6; i < log.size(); ++i) rest += static_cast<char>(log[i].Byte);
  EXPECT_EQ(rest, "\x18\x18\x18\x08\x08\x08");
}

TEST_F(Xmodem, ReceiverDropsADuplicateAndCancelsOnABlockOutOfSequence) {
  std::string a(128, 'a'), b(128, 'b');
  struct Case {
    std::string Line;
    std::uint16_t Error;
    std::string File;
  } cases[] = {
      {Block(1, a, true) + Block(1, a, true) + Block(2, b, true) + "\x04", 0, a + b},
      {Block(1, a, true) + Block(3, b, true), comm::kErrBadBlockNumber, a},
      {Block(1, a, true) + "\x18\x18\x18", comm::kErrCancelled, a},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir_.path() / "IN.BIN");
    LoopPort port;
    auto rx = XmodemProtocol::Create(port, false, false);
    rx->SetReceiveName("IN.BIN");
    CommError = 0;
    rx->PrepareReceive();
    port.Deliver(c.Line);
    RunAlone(port, [&] { return rx->ReceiveStep(); });
    EXPECT_EQ(CommError, c.Error);
    EXPECT_EQ(dir_.Read("IN.BIN"), c.File);
  }
}

TEST_F(Xmodem, SenderFollowsTheRepliesToItsBlocks) {
  dir_.Write("UP.BIN", std::string(128, 'x'));
  struct Case {
    std::vector<std::string> Replies;  // one per block or EOT the sender puts out
    std::uint16_t Error;
    int BlocksSent;
    int EotsSent;
  } cases[] = {
      {{"\x06", "\x06"}, 0, 1, 1},                    // ACK, then ACK for the EOT
      {{"\x15", "\x06", "\x06"}, 0, 2, 1},            // NAK: the block again
      {{"\x06", "\x15", "\x06"}, 0, 1, 2},            // NAK to the first EOT: EOT again
      {{"\x18\x18"}, comm::kErrCancelled, 1, 0},      // two CANs in a row
      {{"\x18", "\x06", "\x06"}, 0, 2, 1},            // one CAN and silence: the block again after 5 s
      {{"\x06", "\x18"}, comm::kErrCancelled, 1, 1},  // CAN in reply to EOT
      // Noise after the EOT: one EOT again per wrong character, and the sixth is too many.
      {{"\x06", "?", "\x06"}, 0, 1, 2},
      {{"\x06", "??????", "", "", "", "", "", ""}, comm::kErrTooManyErrors, 1, 7},
  };
  for (const Case& c : cases) {
    LoopPort port;
    auto tx = XmodemProtocol::Create(port, false, false);
    tx->SetFileMask("UP.BIN");
    CommError = 0;
    tx->PrepareTransmit();
    port.Deliver("C");
    std::size_t seen = 0, next = 0;
    int blocks = 0, eots = 0;
    RunAlone(
        port, [&] { return tx->TransmitStep(); },
        [&](std::vector<Sent>& sent) {
          // A whole block is 133 bytes with CRC; an EOT is one byte.
          while (seen < sent.size()) {
            std::size_t unit = sent[seen].Byte == xfer::kSoh ? 133 : 1;
            if (seen + unit > sent.size()) break;
            blocks += sent[seen].Byte == xfer::kSoh;
            eots += sent[seen].Byte == xfer::kEot;
            seen += unit;
            if (next < c.Replies.size())
              port.Deliver(c.Replies[next++]);
            else
              port.Abort = true;
          }
        });
    EXPECT_EQ(CommError, c.Error) << testing::PrintToString(c.Replies);
    EXPECT_EQ(blocks, c.BlocksSent) << testing::PrintToString(c.Replies);
    EXPECT_EQ(eots, c.EotsSent) << testing::PrintToString(c.Replies);
  }
}

TEST_F(Xmodem, ExistingNameIsRefused) {
  dir_.Write("HAVE.BIN", "old");
  // A link counts as an existing file, even one that points nowhere yet.
  std::filesystem::create_symlink(dir_.path() / "elsewhere", dir_.path() / "LINK.BIN");
  for (const char* name : {"HAVE.BIN", "link.bin"}) {
    LoopPort port;
    auto rx = XmodemProtocol::Create(port, false, false);
    rx->SetReceiveName(name);
    CommError = 0;
    rx->PrepareReceive();
    RunAlone(port, [&] { return rx->ReceiveStep(); });
    EXPECT_EQ(CommError, comm::kErrFileExists) << name;
  }
  EXPECT_EQ(dir_.Read("HAVE.BIN"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "elsewhere"));
}

TEST_F(Xmodem, ConstructionValues) {
  LoopPort port;
  struct Case {
    bool Use1k, Streaming;
    std::uint16_t BlockLen;
    std::uint8_t Type, EotNaks;
    std::uint16_t Turn;
  } cases[] = {{false, false, 128, 0, 1, 1000}, {true, false, 1024, 2, 1, 1000}, {false, true, 1024, 3, 0, 0}};
  for (const Case& c : cases) {
    auto e = XmodemProtocol::Create(port, c.Use1k, c.Streaming);
    EXPECT_EQ(e->BlockLen, c.BlockLen);
    EXPECT_EQ(e->ProtocolType, c.Type);
    EXPECT_EQ(e->EotNaksWanted, c.EotNaks);
    EXPECT_EQ(e->TurnDelay, c.Turn);
    EXPECT_EQ(e->BlockOverhead, 5);
  }
}

// A far side that floods junk where a block or a header is awaited: Esc is seen within a
// step's bytes, and without Esc the receive gives up once kJunkLimit bytes came without a
// block start (a block wait has no time limit while bytes keep coming).
TEST_F(Xmodem, JunkFloodCannotHoldTheReceiver) {
  struct Case {
    const char* What;
    bool Ymodem;
    bool Esc;
  };
  const Case cases[] = {
      {"Xmodem, Esc", false, true}, {"Xmodem, no Esc", false, false}, {"Ymodem-G header, Esc", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    testsupport::FloodPort flood(std::size_t{8} << 20);
    if (c.Esc) flood.EscAfter = 100000;
    std::unique_ptr<xfer::Protocol> rx;
    if (c.Ymodem) {
      rx = xfer::YmodemProtocol::Create(flood, true, true);
    } else {
      rx = XmodemProtocol::Create(flood, false, false);
      rx->SetReceiveName(c.Esc ? "E.BIN" : "F.BIN");
    }
    rx->PrepareReceive();
    std::uint16_t err = 0;
    bool done = false;
    for (int i = 0; i < 200000 && !done; ++i) {
      done = rx->ReceiveStep() == xfer::kStepFinished;
      if (done) err = CommError;
      flood.Sent.clear();
      HostClock::AdvanceMs(1);
    }
    ASSERT_TRUE(done);
    if (c.Esc) {
      EXPECT_EQ(comm::BaseCode(err), comm::kErrCancelled);
      EXPECT_LT(flood.SeenEscAt - flood.EscAfter, 4 * xfer::kScanPerStep) << flood.SeenEscAt;
    } else {
      EXPECT_EQ(comm::BaseCode(err), comm::kErrTimeout);
      EXPECT_LE(flood.CancelledAt, std::size_t{xfer::kJunkLimit} + 64 * 1024);
    }
  }
}

}  // namespace
