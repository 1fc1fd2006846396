// The host lines behind a UART: exec (a program on a pty), tcp (a null modem over a
// socket), device (termios, here on a pty), driven through the UART's registers.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "platform/line/line_backend.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"
#include "platform/pc/uart_registers.h"
#include "support/loopback_listener.h"
#include "support/random_bytes.h"
#include "support/scripted_line.h"

namespace io = platform::io;
using platform::HostClock;
using testsupport::ScriptedPorts;
using namespace platform::uart;

namespace {

constexpr std::uint16_t kBase = kComBase[1];  // COM2
// CTS, DSR and carrier: what a live connection shows.
constexpr std::uint8_t kLinesOn = kMsrCts | kMsrDsr | kMsrDcd;
std::uint8_t Reg(int o) { return io::inb(static_cast<std::uint16_t>(kBase + o)); }
void SetReg(int o, std::uint8_t v) { io::outb(static_cast<std::uint16_t>(kBase + o), v); }

// Real peers run in real time: switch the clock back and wait on the host.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  const std::int64_t end = HostClock::MonotonicMs() + ms;
  while (!done()) {
    if (HostClock::MonotonicMs() > end) return false;
    platform::ServicePoint();  // waits on the host descriptors once nothing moves
  }
  return true;
}

void RaiseLines() {
  SetReg(kFcr, kFcrEnable | kFcrClearRx | kFcrClearTx | kFcrTrigger14);
  SetReg(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
}

// Sends `out` and collects what comes back until `want` bytes arrived.
std::string Exchange(const std::string& out, std::size_t want) {
  std::string in;
  std::size_t sent = 0;
  const std::int64_t end = HostClock::MonotonicMs() + 60000;
  while ((sent < out.size() || in.size() < want) && HostClock::MonotonicMs() < end) {
    std::uint8_t lsr = Reg(kLsr);
    if ((lsr & kLsrThrEmpty) && sent < out.size()) {
      for (int i = 0; i < 16 && sent < out.size(); ++i) SetReg(kThr, static_cast<std::uint8_t>(out[sent++]));
    }
    while (lsr & kLsrDataReady) {
      in += static_cast<char>(Reg(kRbr));
      lsr = Reg(kLsr);
    }
  }
  return in;
}

}  // namespace

TEST(ExecLine, OneMegabyteThroughCatComesBackIntact) {
  ScriptedPorts ports("com2 = exec cat\n");
  HostClock::UseVirtual(false);
  RaiseLines();
  ASSERT_TRUE(WaitFor([] { return (Reg(kMsr) & kLinesOn) == kLinesOn; })) << "CTS, DSR and carrier while it runs";
  const std::string data = support::RandomBytes(1 << 20, 1);
  const std::string back = Exchange(data, data.size());
  ASSERT_EQ(back.size(), data.size());
  EXPECT_TRUE(back == data) << "bytes differ";
  EXPECT_EQ(Reg(kLsr) & kLsrLineErrors, 0) << "no overrun or line error";
}

TEST(ExecLine, EndOfTheCommandDropsTheLinesAfterItsLastBytes) {
  ScriptedPorts ports("com2 = exec printf 'last words'\n");
  HostClock::UseVirtual(false);
  RaiseLines();
  std::string got;
  ASSERT_TRUE(WaitFor([&] {
    while (Reg(kLsr) & kLsrDataReady) got += static_cast<char>(Reg(kRbr));
    return (Reg(kMsr) & kLinesOn) == 0 && got.size() >= 10;
  }));
  EXPECT_EQ(got, "last words");
  for (int i = 0; i < 100; ++i) SetReg(kThr, 'x');  // a dead line swallows bytes without a hang
  EXPECT_EQ(Reg(kLsr) & (kLsrThrEmpty | kLsrTxEmpty), kLsrThrEmpty | kLsrTxEmpty);
  SetReg(kMcr, kMcrRts | kMcrOut2);
  SetReg(kMcr, kMcrDtr | kMcrRts | kMcrOut2);  // raising DTR again starts the command again
  got.clear();
  ASSERT_TRUE(WaitFor([&] {
    while (Reg(kLsr) & kLsrDataReady) got += static_cast<char>(Reg(kRbr));
    return got.size() >= 10;
  }));
  EXPECT_EQ(got, "last words");
}

// The command's terminal has the size of the program's output window.
TEST(ExecLine, CommandSeesTheOutputWindowSize) {
  ScriptedPorts ports("com2 = exec stty size\n");
  HostClock::UseVirtual(false);
  RaiseLines();
  std::string got;
  ASSERT_TRUE(WaitFor([&] {
    while (Reg(kLsr) & kLsrDataReady) got += static_cast<char>(Reg(kRbr));
    return got.find('\n') != std::string::npos;
  })) << got;
  EXPECT_EQ(got.substr(0, got.find_first_of("\r\n")), "24 80");
}

TEST(ExecLine, PeerObeysXonXoffWhenAsked) {
  // With -xon the pty holds the command's output after XOFF until XON.
  ScriptedPorts ports("com2 = exec -xon yes\n");
  HostClock::UseVirtual(false);
  RaiseLines();
  ASSERT_TRUE(WaitFor([] { return (Reg(kLsr) & kLsrDataReady) != 0; }));
  SetReg(kThr, 0x13);
  std::size_t after = 0;
  // Drain what was already on its way; then nothing more comes.
  WaitFor(
      [&] {
        std::size_t n = 0;
        while (Reg(kLsr) & kLsrDataReady) {
          Reg(kRbr);
          ++n;
        }
        after += n;
        return false;
      },
      300);
  std::size_t late = 0;
  WaitFor(
      [&] {
        while (Reg(kLsr) & kLsrDataReady) {
          Reg(kRbr);
          ++late;
        }
        return false;
      },
      200);
  EXPECT_EQ(late, 0u) << "after " << after << " bytes in flight";
  SetReg(kThr, 0x11);
  EXPECT_TRUE(WaitFor([] { return (Reg(kLsr) & kLsrDataReady) != 0; }));
}

// A run of bytes stops where CanSend would have stopped them one at a time: at the send
// queue's limit while the far side reads nothing.
TEST(ExecLine, RunOfBytesStopsWhereOneAtATimeWould) {
  ScriptedPorts ports;
  std::string error;
  auto by_byte = platform::MakeBackend("exec", "sleep 30", error);
  auto by_run = platform::MakeBackend("exec", "sleep 30", error);
  ASSERT_TRUE(by_byte && by_run) << error;
  std::size_t one_at_a_time = 0;
  for (; by_byte->CanSend() && one_at_a_time < (1u << 20); ++one_at_a_time) by_byte->Send('x');
  const std::string data(one_at_a_time + 1000, 'x');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const std::size_t first = by_run->SendRun(bytes, 1000);
  const std::size_t rest = by_run->SendRun(bytes, data.size());
  EXPECT_EQ(first, 1000u);
  EXPECT_EQ(first + rest, one_at_a_time);
  EXPECT_FALSE(by_run->CanSend());
  EXPECT_EQ(by_run->SendRun(bytes, 10), 0u);
}

// A command that takes its input: each time the pty is full, the idle wait ends when the
// command has read some, not when its time is over (nothing comes back to wake it).
// A command that reads nothing: the full pty does not end the waits (no spin).
TEST(ExecLine, FullPtyWakesTheIdleWaitOnceTheCommandReads) {
  ScriptedPorts ports;
  HostClock::UseVirtual(false);
  std::string error;
  const std::string data(64 * 1024, 'x');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  // A byte per read keeps the pty full most of the time.
  auto reader = platform::MakeBackend("exec", "exec dd bs=1 of=/dev/null 2>/dev/null", error);
  ASSERT_TRUE(reader) << error;
  std::uint64_t woken = platform::WokenIdleWaitCount();
  for (std::size_t left = 256u << 10; left > 0;) {
    left -= reader->SendRun(bytes, std::min(left, data.size()));
    for (int i = 0; i < 8; ++i) reader->Poll();  // the passes before a service point waits
    platform::IdleWait(20);
  }
  EXPECT_GT(platform::WokenIdleWaitCount(), woken) << "every wait on the full pty ran out its time";
  reader.reset();

  auto sleeper = platform::MakeBackend("exec", "sleep 30", error);
  ASSERT_TRUE(sleeper) << error;
  sleeper->SendRun(bytes, data.size());
  for (int i = 0; i < 20; ++i) sleeper->Poll();  // until the pty is full
  woken = platform::WokenIdleWaitCount();
  for (int i = 0; i < 50; ++i) {
    sleeper->Poll();
    platform::IdleWait(1);
  }
  EXPECT_LE(platform::WokenIdleWaitCount() - woken, 2u) << "a pty nobody reads ended the waits";
}

TEST(ExecLine, PacedLineNeverOutrunsTheBaudRateNorSpins) {
  // A far side with more to send than the paced UART takes: the program sleeps between the
  // bytes instead of waking for the readable pty, no byte is lost, and the line never goes
  // faster than its rate. (How close it comes to the rate is a benchmark's figure.)
  ScriptedPorts ports("com2 = exec yes\n");
  HostClock::UseVirtual(false);
  io::SetPacing(true);
  SetReg(kLcr, kLcrDlab);
  SetReg(kDll, 1);  // 115200 baud, 8N1: 11520 characters a second
  SetReg(kDlm, 0);
  SetReg(kLcr, 0x03);
  // The line's time runs from here: a start taken after the first byte would leave out what
  // the line carried while a loaded machine kept this thread from looking.
  const std::int64_t start = HostClock::MonotonicMs();
  RaiseLines();
  ASSERT_TRUE(WaitFor([] { return (Reg(kLsr) & kLsrDataReady) != 0; }));
  const std::uint64_t waits = platform::IdleWaitCount();
  std::string got;
  WaitFor(
      [&] {
        if (Reg(kLsr) & kLsrDataReady)
          got += static_cast<char>(Reg(kRbr));  // one at a time: a paced line never runs dry
        return false;
      },
      500);
  const double secs = static_cast<double>(HostClock::MonotonicMs() - start) / 1000.0;
  io::SetPacing(false);
  ASSERT_FALSE(got.empty());
  // What was in the FIFO at the start, a late wake-up's credit of at most 4 ms of line, and
  // two ticks of the millisecond clocks that both the line and this measure read.
  EXPECT_LE(static_cast<double>(got.size()), 11520.0 * (secs + 0.002) + 16 + 47);
  bool whole = true;
  for (std::size_t i = 0; i < got.size(); ++i)
    whole = whole && (got[i] == 'y' || got[i] == '\n') && (i == 0 || got[i] != got[i - 1]);
  EXPECT_TRUE(whole) << "yes writes y and a line end in turn: a byte went missing";
  EXPECT_LT(platform::IdleWaitCount() - waits, static_cast<std::uint64_t>(secs * 3000) + 10)
      << "idle waits of about a millisecond, not a spin";
}

TEST(TcpLine, NullModemToALoopbackPeer) {
  testsupport::Listener listener;
  ScriptedPorts ports("com2 = tcp 127.0.0.1:" + std::to_string(listener.port()) + "\n");
  HostClock::UseVirtual(false);
  RaiseLines();
  ASSERT_TRUE(WaitFor([&] { return listener.Accept(); }));
  ASSERT_TRUE(WaitFor([] { return (Reg(kMsr) & kLinesOn) == kLinesOn; }));
  const std::string data = support::RandomBytes(100000, 2);
  std::size_t sent = 0;
  // Both directions at once: the peer echoes nothing, it sends its own pattern.
  listener.Write(data.substr(0, 50000));
  std::string back;
  ASSERT_TRUE(WaitFor([&] {
    if ((Reg(kLsr) & kLsrThrEmpty) && sent < data.size()) {
      for (int i = 0; i < 16 && sent < data.size(); ++i) SetReg(kThr, static_cast<std::uint8_t>(data[sent++]));
    }
    while (Reg(kLsr) & kLsrDataReady) back += static_cast<char>(Reg(kRbr));
    return sent == data.size() && back.size() == 50000;
  })) << "sent "
      << sent << " received " << back.size();
  EXPECT_TRUE(back == data.substr(0, 50000));
  std::string got;
  WaitFor([&] {
    got += listener.ReadAll();
    return got.size() >= data.size();
  });
  EXPECT_TRUE(got == data);

  Reg(kMsr);
  listener.CloseConnection();
  ASSERT_TRUE(WaitFor([] { return (Reg(kMsr) & kLinesOn) == 0; })) << "the peer closed: carrier and DSR drop";
  for (int i = 0; i < 100; ++i) SetReg(kThr, 'x');
  EXPECT_EQ(Reg(kLsr) & (kLsrThrEmpty | kLsrTxEmpty), kLsrThrEmpty | kLsrTxEmpty);
}

TEST(TcpLine, NobodyListeningLooksLikeNoCarrier) {
  int port = 0;
  {
    testsupport::Listener gone;
    port = gone.port();
  }
  ScriptedPorts ports("com2 = tcp 127.0.0.1:" + std::to_string(port) + "\n");
  HostClock::UseVirtual(false);
  RaiseLines();
  WaitFor([] { return false; }, 50);
  EXPECT_EQ(Reg(kMsr) & kLinesOn, 0);
}

TEST(DeviceLine, PtyDeviceCarriesBytesFormatAndShowsItsLinesOn) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ::grantpt(master);
  ::unlockpt(master);
  const std::string path = ::ptsname(master);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  ScriptedPorts ports("com2 = device " + path + "\n");
  HostClock::UseVirtual(false);
  RaiseLines();
  EXPECT_EQ(Reg(kMsr) & kLinesOn, kLinesOn) << "a pty has no modem lines: CTS, DSR and carrier read on";
  SetReg(kLcr, kLcrDlab);
  SetReg(kDll, 48);  // 2400 baud
  SetReg(kDlm, 0);
  SetReg(kLcr, 0x07);  // 8 data bits, 2 stop bits (a pty keeps 8 bits and no parity whatever is asked)
  termios t{};
  ASSERT_EQ(::tcgetattr(master, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_TRUE(t.c_cflag & CSTOPB);

  for (char c : std::string("to the far side")) SetReg(kThr, static_cast<std::uint8_t>(c));
  std::string far;
  ASSERT_TRUE(WaitFor([&] {
    char buf[64];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) far.append(buf, static_cast<std::size_t>(n));
    return far.size() >= 15;
  }));
  EXPECT_EQ(far, "to the far side");
  ASSERT_EQ(::write(master, "back\xFF", 5), 5);
  std::string got;
  ASSERT_TRUE(WaitFor([&] {
    while (Reg(kLsr) & kLsrDataReady) got += static_cast<char>(Reg(kRbr));
    return got.size() >= 5;
  }));
  EXPECT_EQ(got, "back\xFF") << "an FFh is not taken for an error mark";
  EXPECT_EQ(Reg(kLsr) & kLsrLineErrors, 0);

  Reg(kMsr);
  ::close(master);  // the device goes away
  ASSERT_TRUE(WaitFor([] { return (Reg(kMsr) & kLinesOn) == 0; }));
}

TEST(LineFactories, RefuseWhatCannotWork) {
  struct Case {
    const char* Kind;
    const char* Args;
    const char* Says;
  };
  for (const Case& c : {Case{"device", "/nonexistent/ttyS9", "cannot open /nonexistent/ttyS9"},
                        Case{"device", "/dev/null", "not a serial device"}, Case{"tcp", "localhost", "host:port"},
                        Case{"tcp", "h:port", "host:port"}, Case{"exec", "  ", "needs a command"},
                        Case{"modem2", "", "unknown line kind"}}) {
    std::string error;
    EXPECT_EQ(platform::MakeBackend(c.Kind, c.Args, error), nullptr) << c.Kind << " " << c.Args;
    EXPECT_NE(error.find(c.Says), std::string::npos) << c.Kind << " " << c.Args << ": " << error;
  }
}
