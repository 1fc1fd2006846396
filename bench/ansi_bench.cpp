// How fast the ANSI emulator puts typical BBS colour text into the cell array.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/console.h"
#include "term/ansi_emulator.h"

namespace {

// A BBS-style screen: a colour change every few characters, block graphics, cursor moves,
// line ends and a clear at the start, repeated.
std::string BbsScreen() {
  static const char* kColours[] = {"\x1b[0;1;31m", "\x1b[33m", "\x1b[1;44m", "\x1b[0;36m", "\x1b[37;40m",
                                   "\x1b[1;32m", "\x1b[35m", "\x1b[0m"};
  std::string s = "\x1b[2J\x1b[H";
  for (int row = 0; row < 24; ++row) {
    for (int i = 0; i < 10; ++i) {
      s += kColours[(row + i) % 8];
      s += "\xdb\xdb\xb2\xb1 Menu ";
    }
    s += "\x1b[K\r\n";
    if (row % 6 == 5) s += "\x1b[s\x1b[10;30H\xc9\xcd\xcd\xbb\x1b[u";
  }
  s += "\x1b[0mEscolha sua opcao: ";
  return s;
}

void BM_AnsiBbsScreen(benchmark::State& state) {
  std::string screen = BbsScreen();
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
