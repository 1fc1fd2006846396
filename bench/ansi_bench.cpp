// How fast the ANSI emulator puts typical BBS colour text into the cell array.
#include <benchmark/benchmark.h>

#include <string>

#include "bbs_ansi_sample.h"
#include "platform/console/console.h"
#include "term/ansi_emulator.h"

namespace {

void BM_AnsiBbsScreen(benchmark::State& state) {
  std::string screen = BbsAnsiScreen();
  platform::console::SetWindow(1, 1, 80, 25);
  for (auto _ : state) {
    for (char c : screen) term::AnsiWrite(static_cast<std::uint8_t>(c));
    benchmark::DoNotOptimize(platform::console::ScreenMemory());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * screen.size()));
}
BENCHMARK(BM_AnsiBbsScreen);

// Plain text that scrolls: the console's wrap and scroll path.
void BM_AnsiScrollingText(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "Mensagem numero 123 de SYSOP para TODOS: bem-vindos a BBS!\r\n";
  platform::console::SetWindow(1, 1, 80, 24);
  for (auto _ : state) {
    for (char c : text) term::AnsiWrite(static_cast<std::uint8_t>(c));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnsiScrollingText);

}  // namespace
