// The on-line terminal's cost per received byte: the loop (one key poll and one received
// character per pass), the ANSI emulator, the cell array, and a renderer frame every 12 ms of
// line time, as the console coalesces them. From the rate the share of one core that a line
// at 115200 bit/s (11520 characters a second) takes is derived.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bbs_ansi_sample.h"
#include "platform/console/console.h"
#include "platform/console/screen_renderer.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "support/serial_port_double.h"
#include "term/line.h"
#include "term/online_terminal.h"

namespace {

constexpr double kCharsPerSecondAt115200 = 11520.0;
// Bytes a 115200 bit/s line carries in the console's 12 ms frame interval.
constexpr std::size_t kBytesPerFrame = 138;

void BM_TerminalSession(benchmark::State& state) {
  namespace con = platform::console;
  platform::HostClock::UseVirtual(true);
  con::ResetHeadless();
  std::string stream;
  while (stream.size() < 256 * 1024) stream += BbsAnsiScreen();

  support::SerialPortDouble port;
  term::SetLinePort(&port);
  con::ScreenRenderer renderer;
  std::string out;
  std::size_t frames = 0, frame_bytes = 0;
  port.OnIdle = [] { con::PushKey(0, 32); };  // Alt-D once the stream has been shown
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    port.Deliver(stream);
    port.Received = 0;
    std::size_t next_frame = kBytesPerFrame;
    port.OnWrite = nullptr;
    // A frame each time the line has carried a frame interval's worth of bytes.
    auto frame = [&] {
      if (port.Received < next_frame) return;
      next_frame += kBytesPerFrame;
      out.clear();
      renderer.Frame(con::ScreenMemory(), {con::CursorColumn(), con::CursorRow(), true}, 0, out);
      ++frames;
      frame_bytes += out.size();
    };
    int poller = platform::AddPoller([&] {
      frame();
      return false;
    });
    bool leave = false;
    term::OnlineTerminal("Fulano", "segredo", leave, false);
    platform::RemovePoller(poller);
  }
  term::SetLinePort(nullptr);
  platform::HostClock::UseVirtual(false);
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(stream.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["bytes_per_frame"] = frames ? static_cast<double>(frame_bytes) / static_cast<double>(frames) : 0;
  // Share of one core at 115200 bit/s: the seconds of work one second of that line costs.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  state.counters["core_pct_at_115200"] = kCharsPerSecondAt115200 * 100.0 * seconds / bytes;
}
BENCHMARK(BM_TerminalSession)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
