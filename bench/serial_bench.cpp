// The serial stack on a real pty: throughput of 20 MB through the UART model, interrupt
// handler, rings and PutBlock/GetBlock to `cat` and back, beside `cat` moving the same bytes
// over the same kind of pty with nothing in between; and the CPU an open, idle port costs
// (an exec line, and the built-in modem online to a quiet BBS).
// Figures only: nothing here fails on time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/comm_error.h"
#include "comm/port_driver.h"
#include "comm/serial_port.h"
#include "comm/tick_timer.h"
#include "comm/uart_chip.h"
#include "comm/uart_driver.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "platform/line/hayes_modem.h"
#include "platform/line/line_backend.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"
#include "support/loopback_listener.h"
#include "support/scripted_line.h"
#include "support/serial_echo.h"

namespace {

constexpr std::size_t kBytes = 20u << 20;
constexpr double kMb = 1024.0 * 1024.0;

struct Machine {
  Machine() {
    platform::HostClock::UseVirtual(false);
    comm::InitPortDriver();
    comm::InitUartDriver();
    comm::ResetComTables();
  }
  ~Machine() { comm::ClosePortsAtExit(); }
  testsupport::ScriptedPorts Ports;
};

// COM1 opened as the program opens its port: FIFO, RTS/CTS flow, DTR up.
std::unique_ptr<comm::SerialPort> OpenCom1(std::string& error) {
  auto port = comm::SerialPort::InitDefault(0, 115200);
  if (!port) {
    error = "open failed: " + std::to_string(CommError);
    return nullptr;
  }
  comm::SetFifo(port->BaseAddress(), true, 8);
  port->EnableHardwareFlow(1800, 200, comm::kHwRxRts | comm::kHwTxCts);
  port->SetDtr(true);
  return port;
}

std::unique_ptr<comm::SerialPort> OpenOnCat(Machine& m, std::string& error) {
  if (!m.Ports.AttachKind(0, "exec", "cat", error)) return nullptr;
  return OpenCom1(error);
}

// cat on the same kind of pty, fed and read straight through the line backend.
double CatMegabytesPerSecond(const std::vector<std::uint8_t>& data, std::string& error) {
  auto line = platform::MakeBackend("exec", "cat", error);
  if (!line) return 0;
  line->SetControl(true, true);
  std::vector<std::uint8_t> buf(8192);
  std::size_t sent = 0, received = 0;
  const std::int64_t start = platform::HostClock::MonotonicMs();
  while (received < data.size()) {
    bool did = false;
    while (sent < data.size() && sent - received < 8192 && line->CanSend()) {
      line->Send(data[sent++]);
      did = true;
    }
    if (line->Poll()) did = true;
    const std::size_t n = line->Read(buf.data(), buf.size());
    received += n;
    if (n > 0) did = true;
    if (!did) platform::IdleWait(1);
    if (platform::HostClock::MonotonicMs() - start > 300000) {
      error = "cat baseline stalled";
      return 0;
    }
  }
  const double secs = (platform::HostClock::MonotonicMs() - start) / 1000.0;
  return data.size() / kMb / (secs > 0 ? secs : 0.001);
}

void BM_SerialThroughputBesideCat(benchmark::State& state) {
  const auto data = testsupport::EchoTestData(kBytes, false);
  for (auto _ : state) {
    std::string error;
    double port_mbps = 0, cat_mbps = 0;
    {
      Machine m;
      auto port = OpenOnCat(m, error);
      if (!port) {
        state.SkipWithError(error.c_str());
        return;
      }
      std::vector<std::uint8_t> back;
      back.reserve(data.size());
      const auto e = testsupport::EchoThrough(*port, data, back, 600000);
      if (e.TimedOut || back != data) {
        state.SkipWithError("echo through the port did not come back whole");
        return;
      }
      port_mbps = data.size() / kMb / (e.ElapsedMs > 0 ? e.ElapsedMs / 1000.0 : 0.001);
      port.reset();
    }
    cat_mbps = CatMegabytesPerSecond(data, error);
    if (cat_mbps == 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.counters["port_MBps"] = port_mbps;
    state.counters["cat_MBps"] = cat_mbps;
    state.counters["ratio"] = port_mbps / cat_mbps;
    std::printf("20 MB each way: port %.2f MB/s, cat alone %.2f MB/s, ratio %.3f\n", port_mbps, cat_mbps,
                port_mbps / cat_mbps);
  }
}
BENCHMARK(BM_SerialThroughputBesideCat)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The built-in modem on COM1, online to a loopback listener that accepts the call and then
// says nothing (an idle BBS session).
std::unique_ptr<comm::SerialPort> OpenOnlineModem(testsupport::Listener& bbs, std::string& error) {
  const int port_no = bbs.port();
  platform::io::AttachBackend(0, std::make_unique<platform::HayesModem>([port_no](const std::string&) {
                                return std::optional<platform::DialTarget>(
                                    platform::DialTarget{"127.0.0.1", port_no, platform::io::Link::kRaw, {}});
                              }));
  auto port = OpenCom1(error);
  if (!port) return nullptr;
  port->PutString("ATE0\rATDT1\r");
  port->WaitForString("CONNECT", 182);
  if (CommError != 0 || !bbs.Accept()) {
    error = "no call to the listener";
    return nullptr;
  }
  std::uint8_t c = 0;
  for (int i = 0; i < 100; ++i) {  // the rest of the result line
    while (port->CharReady()) port->GetChar(c);
    platform::IdleWait(1);
  }
  return port;
}

// A terminal-style loop on an open port with nothing arriving: is a byte waiting, what
// time is it, for 10 seconds of host time. Arg 0: an exec line (cat); 1: the built-in
// modem online over loopback TCP.
void BM_IdleOpenPortCpu(benchmark::State& state) {
  const bool modem = state.range(0) != 0;
  for (auto _ : state) {
    Machine m;
    testsupport::Listener bbs;
    std::string error;
    auto port = modem ? OpenOnlineModem(bbs, error) : OpenOnCat(m, error);
    if (!port) {
      state.SkipWithError(error.c_str());
      return;
    }
    const std::clock_t cpu0 = std::clock();
    const std::int64_t t0 = platform::HostClock::MonotonicMs();
    std::uint64_t passes = 0;
    while (platform::HostClock::MonotonicMs() - t0 < 10000) {
      benchmark::DoNotOptimize(port->CharReady());
      benchmark::DoNotOptimize(comm::BiosTickCount());
      ++passes;
    }
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const double wall = (platform::HostClock::MonotonicMs() - t0) / 1000.0;
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["passes_per_s"] = passes / wall;
    std::printf("idle open port (%s): %.3f s CPU over %.1f s = %.2f%% of a core (%.0f polling passes/s)\n",
                modem ? "built-in modem, online" : "exec line", cpu, wall, 100.0 * cpu / wall, passes / wall);
    port.reset();
  }
}
BENCHMARK(BM_IdleOpenPortCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A far side with more to send than the paced UART takes (115200 bit/s, 8N1): how much of
// the line's rate arrives, and what it costs the host.
void BM_PacedExecLineRate(benchmark::State& state) {
  for (auto _ : state) {
    Machine m;
    std::string error;
    if (!m.Ports.AttachKind(1, "exec", "yes", error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    auto port = comm::SerialPort::InitDefault(1, 115200);
    if (!port) {
      state.SkipWithError("open failed");
      return;
    }
    comm::SetFifo(port->BaseAddress(), true, 8);
    port->SetDtr(true);
    platform::io::SetPacing(true);
    std::uint8_t c = 0;
    while (!port->CharReady()) platform::ServicePoint();
    const std::clock_t cpu0 = std::clock();
    const std::int64_t t0 = platform::HostClock::MonotonicMs();
    std::uint64_t got = 0;
    while (platform::HostClock::MonotonicMs() - t0 < 3000) {
      // As the terminal's loop: a byte taken is work; a look that finds nothing is a service
      // point (the terminal's keyboard poll), which waits on the host once nothing moves.
      // Before, a look was a bare test of the buffer and only GetChar reached service points,
      // so every eighth byte waited a millisecond and the loop set the rate (~62 %).
      if (port->CharReady()) {
        port->GetChar(c);
        ++got;
        platform::NoteBusy();
      } else {
        platform::ServicePoint();
      }
    }
    const double wall = (platform::HostClock::MonotonicMs() - t0) / 1000.0;
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    platform::io::SetPacing(false);
    state.counters["line_percent"] = 100.0 * got / (11520.0 * wall);
    std::printf("paced exec line at 115200 bit/s: %.1f%% of the line's rate, %.2f s CPU over %.1f s\n",
                100.0 * got / (11520.0 * wall), cpu, wall);
    port->Done();
  }
}
BENCHMARK(BM_PacedExecLineRate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
