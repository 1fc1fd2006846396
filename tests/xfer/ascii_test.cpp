/*
 * Drives the ASCII engine through sends and captures over an in-process port, with files in a
 * temporary directory and time from a virtual clock. The send tests step the engine by hand, and
 * what they do between steps decides whether the far side takes the queued bytes, takes nothing or
 * sees Esc pressed. The receive tests hand over the line's text in one go and then compare the
 * stored file. CommError is read after the engine reports its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dos/host_clock.h"
#include "support/loop_port.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "xfer/ascii_protocol.h"

namespace {

using platform::HostClock;
using testsupport::LoopPort;
using xfer::AsciiProtocol;

class Ascii : public ::testing::Test {
 protected:
  support::TempDir dir_;
  support::VirtualClock clock_{5};  // last: on once the other members are made, off before they go
};

// The far side takes what was queued after every step; slices are recorded as they leave.
TEST_F(Ascii, FileGoesOutByteForByteInSixtyByteSlices) {
  // ^Z and CR LF pass untouched.
  std::string text = std::string("abc\r\n\x1A\r\ndef", 11);
  // Bytes 11 to 129 become ^Z, so a send that stopped at the first one would come out short; 130
  // bytes make slices of 60, 60 and 10.
  text.resize(130, '\x1A');
  text[100] = '\r';
  text[101] = '\n';
  struct Case {
    std::string Content;
    std::vector<std::size_t> Slices;
  } cases[] = {{text, {60, 60, 10}}, {"", {}}, {std::string(120, 'q'), {60, 60}}};
  for (const Case& c : cases) {
    dir_.Write("CHAT.1", c.Content);
    LoopPort port(100);
    auto tx = AsciiProtocol::Create(port);
    tx->SetFileMask("chat.1");
    CommError = 0;
    tx->PrepareTransmit();
    std::string line;
    std::vector<std::size_t> slices;
    while (true) {
      bool done = tx->TransmitStep() == xfer::kStepFinished;
      // Taken before the loop is left, since the step that reports the end may have queued bytes
      // too.
      std::string out = port.TakeSent();
      if (!out.empty()) slices.push_back(out.size());
      line += out;
      if (done) break;
    }
    EXPECT_EQ(CommError, 0);
    EXPECT_EQ(line, c.Content);
    EXPECT_EQ(slices, c.Slices);
  }
}

TEST_F(Ascii, EscDuringASendEndsWith9902) {
  dir_.Write("BIG.TXT", std::string(10000, 'z'));
  LoopPort port(100);
  auto tx = AsciiProtocol::Create(port);
  tx->SetFileMask("BIG.TXT");
  CommError = 0;
  tx->PrepareTransmit();
  int steps = 0;
  std::string line;
  while (true) {
    bool done = tx->TransmitStep() == xfer::kStepFinished;
    line += port.TakeSent();
    if (done) break;
    // A step puts out at most one 60-byte slice, so no more than 1200 of the 10000 bytes are gone
    // when Esc comes.
    if (++steps == 20) port.Abort = true;
  }
  EXPECT_EQ(CommError, comm::kErrCancelled);
  EXPECT_LT(line.size(), 10000u);
}

// A far side that takes nothing: the send gives up after a minute, with no room for the
// next slice (2921) or with the last one still queued (2923).
TEST_F(Ascii, ASendTheLineDoesNotTakeEndsWithItsCode) {
  // Of 130 bytes the first 60 stay queued and the next 60 do not fit into 100; 30 bytes are queued
  // whole and never drain.
  const std::pair<std::size_t, std::uint16_t> cases[] = {{130, comm::kErrBufferFull}, {30, comm::kErrTimeout}};
  for (const auto& [size, code] : cases) {
    dir_.Write("SLOW.TXT", std::string(size, 's'));
    LoopPort port(100);
    auto tx = AsciiProtocol::Create(port);
    tx->SetFileMask("SLOW.TXT");
    tx->PrepareTransmit();
    int steps = 0;
    while (tx->TransmitStep() != xfer::kStepFinished) {
      // Nothing empties the port, so time has to end the loop: at a second or more per step the
      // minute is over well within 200 steps.
      HostClock::AdvanceMs(1000);
      ASSERT_LT(++steps, 200) << size;
    }
    EXPECT_EQ(CommError, code) << size;
  }
}

TEST_F(Ascii, ReceiveCutsAfterCtrlZOrEndsWhenTheLineFallsSilent) {
  struct Case {
    // The literal below is split after \x1A because C and D would otherwise be read as further hex
    // digits.
    std::string Line;
    std::string Stored;
    std::int64_t MinMs;
  } cases[] = {
      {"AB\x1A"
       "CD",
       "AB\x1A", 0},
      {"partial", "partial", 19000},  // 20 s without a full slice
  };
  for (const Case& c : cases) {
    // Both cases store under one name, so the file of the case before has to go first.
    std::filesystem::remove(dir_.path() / "CAP.TXT");
    LoopPort port;
    auto rx = AsciiProtocol::Create(port);
    rx->SetReceiveName("CAP.TXT");
    port.Deliver(c.Line);
    std::int64_t start = HostClock::MonotonicMs();
    rx->Receive();
    EXPECT_EQ(CommError, 0);
    EXPECT_EQ(dir_.Read("CAP.TXT"), c.Stored);
    EXPECT_GE(HostClock::MonotonicMs() - start, c.MinMs);
  }
}

TEST_F(Ascii, EscEndsACaptureNormallyKeepingWhatCameSoFar) {
  LoopPort port;
  auto rx = AsciiProtocol::Create(port);
  rx->SetReceiveName("CAP.TXT");
  rx->PrepareReceive();
  port.Deliver("typed text");
  for (int i = 0; i < 5; ++i) ASSERT_NE(rx->ReceiveStep(), xfer::kStepFinished);
  port.Abort = true;
  int steps = 0;
  while (rx->ReceiveStep() != xfer::kStepFinished) ASSERT_LT(++steps, 10);
  EXPECT_EQ(CommError, 0);
  EXPECT_EQ(dir_.Read("CAP.TXT"), "typed text");
}

}  // namespace
