/*
 * Runs SerialPort over a scripted line and judges each call by the bytes moved, the bytes left in
 * the rings and the shared CommError. Open attaches a line and a port, Peer puts input in the
 * receive ring before the call under test, and PeerLater delivers it while a timed call is
 * waiting. Time-outs are given in timer ticks, about 18 to the second, and run on the virtual
 * clock. The last test replaces line and driver with a double that overrides only the basic reads.
 */
#include "comm/serial_port.h"

#include <gtest/gtest.h>

#include "comm/comm_error.h"
#include "platform/dos/host_clock.h"
#include "platform/pc/uart_registers.h"
#include "port_fixture.h"
#include "support/virtual_clock.h"

namespace comm {
namespace {

namespace uart = platform::uart;

class SerialPortTest : public PortFixture {
 protected:
  // Each call attaches a line and points line_ at it, so Peer feeds the port opened last.
  std::unique_ptr<SerialPort> Open(std::uint16_t options = kDefaultOptions, std::uint16_t rx = 2048,
                                   std::uint16_t tx = 2078) {
    line_ = &Attach();
    auto port = SerialPort::Init(0, 2400, kParityNone, 8, 1, rx, tx, options);
    EXPECT_TRUE(port) << CommError;
    return port;
  }
  void Peer(std::string_view bytes) {
    line_->Write(bytes);
    // Returns only after the receive interrupts have run, so an untimed read that follows finds
    // the bytes in the ring.
    Settle(*line_);
  }
  // The peer sends `bytes` once the virtual clock has moved `after_ms` on.
  void PeerLater(std::string bytes, std::int64_t after_ms) {
    // One delivery can be pending at a time, since poller_ and later_done_ hold the state of a
    // single one.
    const std::int64_t at = platform::HostClock::MonotonicMs() + after_ms;
    // The service loop runs a copy of the poller, so its state lives here.
    later_done_ = false;
    poller_ = platform::AddPoller([this, bytes, at] {
      if (later_done_ || platform::HostClock::MonotonicMs() < at) return false;
      later_done_ = true;
      line_->Write(bytes);
      return true;
    });
  }
  void TearDown() override {
    // The poller captures this fixture and must be gone before it is destroyed. Zero means that
    // none was added.
    if (poller_) platform::RemovePoller(poller_);
    PortFixture::TearDown();
  }
  testsupport::ScriptedLine* line_ = nullptr;
  int poller_ = 0;
  bool later_done_ = false;
};

TEST_F(SerialPortTest, InitOnAMissingUartFails) {
  Attach();
  EXPECT_FALSE(SerialPort::InitDefault(1, 2400));
  EXPECT_EQ(CommError, kErrNoUart);
  // The rejected speed is reported with the warning class, the missing chip above without it.
  EXPECT_FALSE(SerialPort::InitDefault(0, 300000));
  EXPECT_EQ(CommError, Warning(kErrBadBaud));
}

TEST_F(SerialPortTest, GetStringCases) {
  const DelimiterSet cr{0x0D};
  struct Case {
    const char* Title;
    // The cases change one bit of 0x77 at a time: without 0x02 the delimiter is dropped, without
    // 0x01 an incomplete string stays in the ring, and with 0x08 letters match in either case.
    std::uint16_t Options;
    std::string Input;
    // Zero means no limit from the caller, but a string still ends at 255 characters, so 300
    // waiting bytes leave 45.
    std::uint8_t Limit;
    DelimiterSet Set;
    std::string Want;
    std::uint16_t Code;
    std::size_t Left;
  } cases[] = {
      {"keeps the delimiter", 0x77, "ABC\rD", 0, cr, "ABC\r", 0, 1},
      {"drops the delimiter", 0x75, "ABC\rD", 0, cr, "ABC", 0, 1},
      {"length limit", 0x77, "ABCDE", 3, {}, "ABC", 0, 2},
      {"nothing complete", 0x76, "ABC", 0, cr, "", Warning(kErrNothingWaiting), 3},
      {"ran dry", 0x77, "AB", 0, cr, "AB", Warning(kErrRanDry), 0},
      {"no limit and no set", 0x77, "AB", 0, {}, "", Warning(kErrBadArgument), 2},
      {"either case", 0x7F, "xyzGh", 0, DelimiterSet{'g'}, "xyzG", 0, 1},
      {"over 255", 0x77, std::string(300, 'a'), 0, cr, std::string(255, 'a'), Warning(kErrStringTooLong), 45},
  };
  for (const auto& c : cases) {
    auto port = Open(c.Options);
    ASSERT_TRUE(port);
    Peer(c.Input);
    // Old contents show that the string is emptied even when the call fails with nothing to
    // return.
    std::string s = "junk";
    port->GetString(s, c.Limit, c.Set);
    EXPECT_EQ(s, c.Want) << c.Title;
    EXPECT_EQ(CommError, c.Code) << c.Title;
    EXPECT_EQ(port->InBuffUsed(), c.Left) << c.Title;
  }
}

TEST_F(SerialPortTest, GetStringTimedKeepsPartialTextOnlyWhenAllowed) {
  struct Case {
    std::uint16_t Options;
    std::string Want;
    std::size_t Left;
  } cases[] = {{0x77, "AB", 0}, {0x76, "", 2}};
  for (const auto& c : cases) {
    auto port = Open(c.Options);
    ASSERT_TRUE(port);
    Peer("AB");
    std::string s;
    const auto before = platform::HostClock::MonotonicMs();
    port->GetStringTimed(s, 0, DelimiterSet{0x0D}, 18);
    // Eighteen ticks are about 989 ms; the bound leaves a little room for where in a tick the wait
    // begins.
    EXPECT_GE(platform::HostClock::MonotonicMs() - before, 950);
    EXPECT_EQ(s, c.Want);
    EXPECT_EQ(CommError, Warning(kErrTimeout));
    EXPECT_EQ(BaseCode(CommError), kErrTimeout);
    EXPECT_EQ(port->InBuffUsed(), c.Left);
  }
  auto port = Open();
  // The text arrives 200 ms into a wait of about two seconds, so the call has to end by data and
  // not by time.
  PeerLater("OK\r", 200);
  std::string s;
  port->GetStringTimed(s, 0, DelimiterSet{0x0D}, 36);
  EXPECT_EQ(s, "OK\r");
  EXPECT_EQ(CommError, 0);
}

TEST_F(SerialPortTest, WaitForStringRestartsOnTheFirstCharacter) {
  // The byte that breaks a match must be able to start the next one. In XXCOCONNECT the second C
  // ends the match "CO" and begins the one that succeeds; dropping it would leave only ONNECT and
  // a time-out.
  struct Case {
    std::uint16_t Options;
    const char* Input;
    const char* Want;
    std::uint16_t Code;
  } cases[] = {
      {0x77, "XXCOCONNECT 2400", "CONNECT", 0},
      {0x77, "CCONNECT", "CONNECT", 0},
      {0x77, "CONNEXT", "CONNECT", Warning(kErrTimeout)},
      {0x77, "connect", "CONNECT", Warning(kErrTimeout)},
      {0x7F, "connect", "CONNECT", 0},
      {0x7F, "xxOk", "ok", 0},
  };
  for (const auto& c : cases) {
    auto port = Open(c.Options);
    ASSERT_TRUE(port);
    Peer(c.Input);
    port->WaitForString(c.Want, 18);
    EXPECT_EQ(CommError, c.Code) << c.Input;
  }
  auto port = Open();
  // An empty target is an argument error, not an immediate match.
  port->WaitForString("", 18);
  EXPECT_EQ(CommError, Warning(kErrBadArgument));
}

// A peer that never stops sending the wrong thing: the waits still end on time.
TEST_F(SerialPortTest, WaitsTimeOutOnAnEndlessStream) {
  auto port = Open();
  ASSERT_TRUE(port);
  // A byte every few milliseconds, faster than any time-out, slower than the reads.
  std::int64_t next = 0;
  const int chatter = platform::AddPoller([this, &next] {
    const std::int64_t now = platform::HostClock::MonotonicMs();
    if (now < next) return false;
    // Counted from now and not from the last due time, so a jump of the clock gives one byte and
    // not a burst.
    next = now + 5;
    line_->Write("x");
    return true;
  });
  const auto before = platform::HostClock::MonotonicMs();
  port->WaitForString("CONNECT", 18);
  EXPECT_EQ(CommError, Warning(kErrTimeout));
  std::uint8_t c = 0;
  port->WaitForCharIn(DelimiterSet{'\r'}, c, 18);
  EXPECT_EQ(CommError, Warning(kErrTimeout));
  EXPECT_LT(platform::HostClock::MonotonicMs() - before, 5000);
  // The poller holds a reference to the local next, so it has to be removed before the test
  // returns.
  platform::RemovePoller(chatter);
}

TEST_F(SerialPortTest, TimedWaitsEndByTimeOrAbort) {
  auto port = Open();
  ASSERT_TRUE(port);
  std::uint8_t c = 0;
  port->GetCharTimed(c, 18);
  EXPECT_EQ(c, 0xFF);
  EXPECT_EQ(CommError, Warning(kErrTimeout));
  int asked = 0;
  // The check says yes the third time it is asked, long before the 1000 ticks are over, which
  // shows that the wait keeps asking.
  port->SetAbortCheck([&asked] { return ++asked >= 3; });
  port->GetCharTimed(c, 1000);
  EXPECT_EQ(CommError, Warning(kErrAborted));
  EXPECT_EQ(c, 0xFF);
  // Both reasons to stop are made true together, so the code reported tells which one is tested
  // first.
  port->SetAbortCheck([] { return true; });
  TickTimer expired;
  StartTimer(expired, 0);
  platform::HostClock::AdvanceMs(200);
  EXPECT_TRUE(port->TimedOutOrAborted(expired));
  EXPECT_EQ(CommError, kErrTimeout);  // the timer is asked first
  // From here on codes come without the warning class, so the abort is the plain kErrAborted.
  port->SetStripErrorClass(true);
  port->GetCharTimed(c, 18);
  EXPECT_EQ(CommError, kErrAborted);
  port->SetAbortCheck(nullptr);
  PeerLater("z", 300);
  port->GetCharTimed(c, 18);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(CommError, 0);
}

TEST_F(SerialPortTest, PeekCharTimedWaitsForThePositionWithoutConsuming) {
  auto port = Open();
  ASSERT_TRUE(port);
  Peer("ab");
  PeerLater("c", 100);
  const auto before = platform::HostClock::MonotonicMs();
  std::uint8_t c = 0;
  // Positions count from 1. The third byte comes after 100 ms of a wait of about ten seconds, so
  // the 500 ms bound below proves that the call returns on arrival.
  port->PeekCharTimed(c, 3, 182);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(CommError, 0);
  EXPECT_LT(platform::HostClock::MonotonicMs() - before, 500);
  EXPECT_EQ(port->InBuffUsed(), 3);
  port->PeekCharTimed(c, 4, 18);
  EXPECT_EQ(c, 0xFF);
  EXPECT_EQ(CommError, Warning(kErrTimeout));
}

TEST_F(SerialPortTest, PutStringChecksRoomUnlessToldNotTo) {
  struct Case {
    // Bit 0x04 turns the room check off. With it, 300 bytes fill the 100-byte ring until no room
    // is left; without it, the string is refused whole. Both report a full buffer.
    std::uint16_t Options;
    bool Queued;
  } cases[] = {{0x73, false}, {0x77, true}};
  for (const auto& c : cases) {
    auto port = Open(c.Options, 2048, 100);
    ASSERT_TRUE(port);
    line_->Accepting = false;  // the line takes nothing: the ring stays as filled
    port->PutString(std::string(300, 'q'));
    EXPECT_EQ(CommError, Warning(kErrBufferFull)) << c.Options;
    if (c.Queued) {
      EXPECT_EQ(port->OutBuffFree(), 0);
    } else {
      EXPECT_EQ(port->OutBuffUsed(), 0);
      Pump();
      EXPECT_EQ(line_->Sent(), "");
    }
  }
}

TEST_F(SerialPortTest, BlocksMoveThroughTheRingsAcrossTheWrap) {
  // With 16-byte rings the first 10 bytes move the read and write places on to 10, so the next 12
  // fill places 10 to 15 and then 0 to 5.
  auto port = Open(kDefaultOptions, 16, 16);
  ASSERT_TRUE(port);
  Peer("0123456789");
  std::uint8_t buf[64];
  std::uint16_t n = 0;
  port->GetBlock(buf, 10, n, {});
  EXPECT_EQ(n, 10);
  EXPECT_EQ(CommError, 0);
  Peer("abcdefghijkl");  // wraps past the end of the 16-byte ring
  port->GetBlock(buf, 20, n, {});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "abcdefghijkl");
  EXPECT_EQ(CommError, Warning(kErrBlockShort));  // fewer than asked
  port->GetBlock(buf, 20, n, {});
  EXPECT_EQ(n, 0);
  EXPECT_EQ(CommError, Warning(kErrNothingWaiting));
  // A count of 0 asks for reading up to a delimiter, so with an empty set nothing could end the
  // block.
  port->GetBlock(buf, 0, n, {});
  EXPECT_EQ(CommError, Warning(kErrBadArgument));

  // Out: the transmit ring wraps too and the bytes leave in order.
  std::string want;
  for (int round = 0; round < 5; ++round) {
    const std::string chunk = "block" + std::to_string(round) + "-xyz";
    std::uint16_t sent = 0;
    port->PutBlock(chunk.data(), static_cast<std::uint16_t>(chunk.size()), sent);
    EXPECT_EQ(sent, chunk.size());
    EXPECT_EQ(CommError, 0);
    want += chunk;
    // Each chunk is 10 bytes, so two would not fit in the 16-byte ring; it has to be empty before
    // the next round.
    port->DrainTx(18);
    EXPECT_EQ(CommError, 0);
  }
  EXPECT_EQ(line_->TakeSent(), want);
  // A value other than 0 shows that a refused call resets the count.
  std::uint16_t sent = 7;
  port->PutBlock(buf, 0, sent);
  EXPECT_EQ(CommError, Warning(kErrBadArgument));
  EXPECT_EQ(sent, 0);
}

TEST_F(SerialPortTest, BlockReadsEndOnADelimiter) {
  // Without bit 0x02 the delimiter is left out of the count but still written, so the buffer needs
  // room for one byte more than the count returned.
  struct Case {
    std::uint16_t Options;
    std::uint16_t Count;
    std::size_t Left;
  } cases[] = {{0x77, 4, 3}, {0x75, 3, 3}};
  for (const auto& c : cases) {
    auto port = Open(c.Options);
    ASSERT_TRUE(port);
    Peer("abc\rdef");
    std::uint8_t buf[16];
    std::uint16_t n = 0;
    port->GetBlock(buf, 0, n, DelimiterSet{0x0D});
    EXPECT_EQ(n, c.Count);
    EXPECT_EQ(buf[3], 0x0D);  // the delimiter is in the buffer either way
    EXPECT_EQ(port->InBuffUsed(), c.Left);
    // Discards "def", so that the byte-by-byte read starts from the same input as the block read.
    port->FlushInBuffer();
    Peer("abc\rdef");
    port->GetBlockByChar(buf, 0, n, DelimiterSet{0x0D});
    EXPECT_EQ(n, c.Count);
    EXPECT_EQ(port->InBuffUsed(), c.Left);
    port->GetBlockByChar(buf, 10, n, DelimiterSet{0x0D});
    EXPECT_EQ(n, 3);
    EXPECT_EQ(CommError, Warning(kErrBlockShort));
    port->GetBlockByChar(buf, 10, n, DelimiterSet{0x0D});
    EXPECT_EQ(n, 0);
    EXPECT_EQ(CommError, Warning(kErrNothingWaiting));
  }
}

TEST_F(SerialPortTest, DrainAndWaitForCharIn) {
  auto port = Open();
  ASSERT_TRUE(port);
  // The time-out must leave the five bytes queued, because the second drain is expected to deliver
  // them complete.
  line_->Accepting = false;
  port->PutString("stuck");
  port->DrainTx(18);
  EXPECT_EQ(CommError, Warning(kErrTimeout));
  line_->Accepting = true;
  port->DrainTx(18);
  EXPECT_EQ(CommError, 0);
  EXPECT_EQ(line_->TakeSent(), "stuck");

  Peer("abcXdef");
  std::uint8_t c = 0;
  port->WaitForCharIn(DelimiterSet{'X', 'Y'}, c, 18);
  EXPECT_EQ(c, 'X');
  EXPECT_EQ(CommError, 0);
  EXPECT_EQ(port->InBuffUsed(), 3);  // everything up to it was consumed
  port->WaitForCharIn(DelimiterSet{'X'}, c, 18);
  EXPECT_EQ(CommError, Warning(kErrTimeout));
  EXPECT_EQ(port->InBuffUsed(), 0);
}

TEST_F(SerialPortTest, DelimiterQueriesAndStatusClears) {
  auto port = Open();
  ASSERT_TRUE(port);
  Peer("abc\rd");
  EXPECT_TRUE(port->DelimiterWaiting(0, DelimiterSet{0x0D}));
  EXPECT_FALSE(port->DelimiterWaiting(0, DelimiterSet{'z'}));
  // With an empty set the question is only whether that many bytes wait: five do, six do not.
  EXPECT_TRUE(port->DelimiterWaiting(5, {}));
  EXPECT_FALSE(port->DelimiterWaiting(6, {}));
  // Positions count from 1. A miss gives 5, the number of bytes waiting, so that result alone does
  // not prove a delimiter was found.
  EXPECT_EQ(port->DelimiterPosition(DelimiterSet{0x0D}), 4);
  EXPECT_EQ(port->DelimiterPosition(DelimiterSet{'z'}), 5);

  port->SetDtr(false);
  EXPECT_FALSE(line_->Dtr());
  EXPECT_TRUE(line_->Rts());
  port->SetRts(false);
  port->SetDtr(true);
  EXPECT_TRUE(line_->Dtr());
  EXPECT_FALSE(line_->Rts());
  // OUT2 has to survive changes to DTR and RTS, since on a PC it connects the chip's interrupt to
  // the system.
  EXPECT_EQ(port->ModemControlBits(), uart::kMcrDtr | uart::kMcrOut2);

  line_->PeerLines.Dcd = true;
  Pump();
  // The mask names the bits to keep. The value returned is the status before clearing, so the
  // change of DCD is seen once and is gone on the next read.
  EXPECT_EQ(port->ModemStatusClear(static_cast<std::uint8_t>(~uart::kMsrDeltas)) & uart::kMsrDeltaDcd,
            uart::kMsrDeltaDcd);
  EXPECT_EQ(port->GetModemStatus() & uart::kMsrDeltas, 0);
  // Error bits are planted in the stored status; the call must clear them there, while its result
  // also carries the transmitter bits.
  port->Port->LineStatus = uart::kLsrLineErrors;
  const std::uint8_t ls = port->LineStatusClear();
  EXPECT_EQ(ls & (uart::kLsrThrEmpty | uart::kLsrTxEmpty), uart::kLsrThrEmpty | uart::kLsrTxEmpty);
  EXPECT_EQ(port->Port->LineStatus & uart::kLsrLineErrors, 0);
}

// A double built on the protected constructor gets the delimiter and timed operations on
// top of its own virtual ones.
class FakePort : public SerialPort {
 public:
  std::string In;
  bool CharReady() override { return !In.empty(); }
  std::uint16_t InBuffUsed() override { return static_cast<std::uint16_t>(In.size()); }
  void GetChar(std::uint8_t& c) override {
    CommError = 0;
    if (In.empty()) {
      c = 0xFF;
      CommError = kErrNothingWaiting;
      return;
    }
    c = static_cast<std::uint8_t>(In[0]);
    In.erase(0, 1);
  }
  // Positions count from 1, and one outside the text gives 0xFF.
  void PeekChar(std::uint8_t& c, std::uint16_t pos) override {
    CommError = 0;
    c = pos >= 1 && pos <= In.size() ? static_cast<std::uint8_t>(In[pos - 1]) : 0xFF;
  }
};

TEST(SerialPortDouble, TimedOperationsRunOnTheVirtualOnes) {
  support::VirtualClock clock;
  FakePort port;
  port.In = "xxCONNECT 9600\r";
  // Consumes everything through the final T, so the next read begins at the space before 9600.
  port.WaitForString("CONNECT", 18);
  EXPECT_EQ(CommError, 0);
  std::string s;
  port.GetStringTimed(s, 0, DelimiterSet{0x0D}, 18);
  EXPECT_EQ(s, " 9600\r");
  port.SetStripErrorClass(true);
  port.GotError(Warning(kErrUnexpectedChar));
  EXPECT_EQ(CommError, kErrUnexpectedChar);
  std::uint8_t c;
  // The text is used up, so this runs out of time, and with stripping still on the code is plain.
  port.GetCharTimed(c, 2);
  EXPECT_EQ(CommError, kErrTimeout);
}

}  // namespace
}  // namespace comm
