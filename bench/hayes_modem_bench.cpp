// The built-in modem on line to a loopback peer: bytes per second through the telnet layer
// both ways, and what an idle call costs per service point (the program passes through
// about 8000 of them a second while it waits).
#include <benchmark/benchmark.h>

#include <poll.h>

#include <memory>
#include <string>

#include "platform/line/hayes_modem.h"
#include "support/loopback_listener.h"

namespace {

struct OnLine {
  testsupport::Listener server;
  std::unique_ptr<platform::HayesModem> modem;
  bool ok = false;

  explicit OnLine(bool telnet) {
    modem = std::make_unique<platform::HayesModem>([this, telnet](const std::string&) {
      return std::optional<platform::DialTarget>(platform::DialTarget{"127.0.0.1", server.port(), telnet ? platform::io::Link::kTelnet : platform::io::Link::kRaw, {}});
    });
    modem->SetControl(true, true);
    for (char c : std::string("ATE0\rATDT1\r")) modem->Send(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 100000 && !(modem->Connected() && server.Accept()); ++i) modem->Poll();
    std::uint8_t buf[256];
    while (modem->Read(buf, sizeof buf) > 0) {
    }
    ok = modem->Connected() && server.conn() >= 0;
  }
};

void BM_TelnetDownload(benchmark::State& state) {
  OnLine line(true);
  if (!line.ok) {
    state.SkipWithError("no loopback connection");
    return;
  }
  std::string block;
  for (int i = 0; i < 4096; ++i) block.push_back(static_cast<char>(i * 7));  // IACs included
  std::string wire;  // as a telnet server sends it: IAC doubled
  for (char c : block) {
    wire.push_back(c);
    if (c == '\xff') wire.push_back(c);
  }
  std::uint8_t buf[4096];
  std::int64_t bytes = 0;
  for (auto _ : state) {
    line.server.Write(wire);
    std::size_t got = 0;
    while (got < block.size()) {
      line.modem->Poll();
      got += line.modem->Read(buf, sizeof buf);
    }
    bytes += static_cast<std::int64_t>(block.size());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TelnetDownload);

void BM_IdleCallPoll(benchmark::State& state) {
  OnLine line(true);
  if (!line.ok) {
    state.SkipWithError("no loopback connection");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(line.modem->Poll());
  state.counters["core_pct_at_8000_per_s"] =
      benchmark::Counter(1.0 / (8000.0 * 100.0),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleCallPoll);

}  // namespace
