// The built-in modem on line to a loopback peer: bytes per second through the telnet layer
// both ways, what an idle call costs per service point (the program passes through about
// 8000 of them a second while it waits), and the memory a flood costs.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/line/hayes_modem.h"
#include "support/loopback_listener.h"

namespace {

struct OnLine {
  testsupport::Listener Server;
  std::unique_ptr<platform::HayesModem> Modem;
  bool Ok = false;

  explicit OnLine(bool telnet) {
    Modem = std::make_unique<platform::HayesModem>([this, telnet](const std::string&) {
      return std::optional<platform::DialTarget>(platform::DialTarget{
          "127.0.0.1", Server.port(), telnet ? platform::io::Link::kTelnet : platform::io::Link::kRaw, {}});
    });
    Modem->SetControl(true, true);
    for (char c : std::string("ATE0\rATDT1\r")) Modem->Send(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 100000 && !(Modem->Connected() && Server.Accept()); ++i) Modem->Poll();
    std::uint8_t buf[256];
    while (Modem->Read(buf, sizeof buf) > 0) {
    }
    Ok = Modem->Connected() && Server.conn() >= 0;
  }
};

void BM_TelnetDownload(benchmark::State& state) {
  OnLine line(true);
  if (!line.Ok) {
    state.SkipWithError("no loopback connection");
    return;
  }
  std::string block;
  for (int i = 0; i < 4096; ++i) block.push_back(static_cast<char>(i * 7));  // IACs included
  std::string wire;                                                          // as a telnet server sends it: IAC doubled
  for (char c : block) {
    wire.push_back(c);
    if (c == '\xff') wire.push_back(c);
  }
  std::uint8_t buf[4096];
  std::int64_t bytes = 0;
  for (auto _ : state) {
    line.Server.Write(wire);
    std::size_t got = 0;
    while (got < block.size()) {
      line.Modem->Poll();
      got += line.Modem->Read(buf, sizeof buf);
    }
    bytes += static_cast<std::int64_t>(block.size());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TelnetDownload);

void BM_IdleCallPoll(benchmark::State& state) {
  OnLine line(true);
  if (!line.Ok) {
    state.SkipWithError("no loopback connection");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(line.Modem->Poll());
  state.counters["core_pct_at_8000_per_s"] = benchmark::Counter(
      1.0 / (8000.0 * 100.0), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleCallPoll);

// Resident memory of this process in KB.
double ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

// 128 MB of text from a peer that sends faster than the terminal side takes it (256 bytes
// per service point): what waits in the modem, and how much the process grows, after the
// first megabyte.
void BM_TextFloodMemory(benchmark::State& state) {
  OnLine line(false);
  if (!line.Ok) {
    state.SkipWithError("no loopback connection");
    return;
  }
  const std::string block(65536, 'x');
  constexpr std::size_t kFlood = 128u << 20;
  std::uint8_t buf[256];
  double rss_start = 0, rss_most = 0;
  std::size_t most = 0;
  for (auto _ : state) {
    std::size_t sent = 0, got = 0;
    while (got < kFlood) {
      if (sent < kFlood) {
        const ssize_t n = ::send(line.Server.conn(), block.data(), std::min(block.size(), kFlood - sent),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
      line.Modem->Poll();
      got += line.Modem->Read(buf, sizeof buf);
      most = std::max(most, line.Modem->PendingToDte());
      if (got >= (1u << 20) && rss_start == 0) rss_start = ResidentKb();
      if ((got & 0xFFFFF) < sizeof buf) rss_most = std::max(rss_most, ResidentKb());
    }
  }
  state.counters["flood_mb"] = static_cast<double>(kFlood >> 20);
  state.counters["most_waiting_kb"] = static_cast<double>(most) / 1024.0;
  state.counters["rss_growth_kb"] = rss_most - rss_start;
}
BENCHMARK(BM_TextFloodMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// A telnet request storm (0: DO/DONT pairs, 1: TTYPE SEND) from a peer that never reads what
// we answer: how much it sent before the call dropped, the most that waited to go out, and
// how much the process grew.
void BM_TelnetStormMemory(benchmark::State& state) {
  OnLine line(true);
  if (!line.Ok) {
    state.SkipWithError("no loopback connection");
    return;
  }
  const int small = 4096;
  ::setsockopt(line.Server.conn(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::string storm =
      state.range(0) == 0 ? std::string("\xff\xfd\x03\xff\xfe\x03") : std::string("\xff\xfa\x18\x01\xff\xf0");
  std::string out = state.range(0) == 0 ? "" : "\xff\xfd\x18";
  constexpr std::size_t kGiveUp = 256u << 20;
  std::size_t sent = 0, most = 0;
  std::uint8_t buf[256];
  const double rss_start = ResidentKb();
  double rss_most = rss_start;
  for (auto _ : state) {
    while (line.Modem->Connected() && sent < kGiveUp) {
      while (out.size() < 65536) out += storm;
      const ssize_t n = ::send(line.Server.conn(), out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        out.erase(0, static_cast<std::size_t>(n));
      }
      line.Modem->Poll();
      while (line.Modem->Read(buf, sizeof buf) > 0) {
      }
      most = std::max(most, line.Modem->PendingToNet());
      rss_most = std::max(rss_most, ResidentKb());
    }
  }
  state.counters["dropped"] = line.Modem->Connected() ? 0 : 1;
  state.counters["sent_before_drop_kb"] = static_cast<double>(sent) / 1024.0;
  state.counters["most_waiting_kb"] = static_cast<double>(most) / 1024.0;
  state.counters["rss_growth_kb"] = rss_most - rss_start;
}
BENCHMARK(BM_TelnetStormMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
