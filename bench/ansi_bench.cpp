// How fast the ANSI emulator puts typical BBS colour text into the cell array, under each
// emulation (argument 0: vorlink, 1: ansi-bbs).
#include <benchmark/benchmark.h>

#include <string>

#include "bbs_ansi_sample.h"
#include "platform/console/console.h"
#include "term/ansi_emulator.h"
#include "term/scrollback.h"

namespace {

void UseProfile(benchmark::State& state) {
  term::ResetAnsiEmulator();
  platform::console::SetScrollOffHook(term::KeepScrolledRow);  // as in the terminal
  term::SetAnsiProfile(state.range(0) == 0 ? platform::io::Emulation::kVorlink : platform::io::Emulation::kAnsiBbs);
  state.SetLabel(std::string(platform::io::EmulationName(term::AnsiProfile())));
}

void BM_AnsiBbsScreen(benchmark::State& state) {
  UseProfile(state);
  std::string screen = BbsAnsiScreen();
  platform::console::SetWindow(1, 1, 80, 25);
  for (auto _ : state) {
    for (char c : screen) term::AnsiWrite(static_cast<std::uint8_t>(c));
    benchmark::DoNotOptimize(platform::console::ScreenMemory());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * screen.size()));
}
BENCHMARK(BM_AnsiBbsScreen)->Arg(0)->Arg(1);

// Plain text that scrolls: the console's wrap and scroll path.
void BM_AnsiScrollingText(benchmark::State& state) {
  UseProfile(state);
  std::string text;
  for (int i = 0; i < 50; ++i) text += "Mensagem numero 123 de SYSOP para TODOS: bem-vindos a BBS!\r\n";
  platform::console::SetWindow(1, 1, 80, 24);
  for (auto _ : state) {
    for (char c : text) term::AnsiWrite(static_cast<std::uint8_t>(c));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnsiScrollingText)->Arg(0)->Arg(1);

// What today's BBS software sends beyond the old set: 256-colour and RGB colours, absolute
// positions and erases on every row, line inserts and deletes (ansi-bbs only).
void BM_AnsiModernScreen(benchmark::State& state) {
  UseProfile(state);
  std::string screen = "\x1b[2J\x1b[H\x1b[?25l";
  for (int row = 1; row <= 24; ++row) {
    screen += "\x1b[" + std::to_string(row) + ";1H\x1b[2K";
    for (int i = 0; i < 8; ++i) {
      screen += "\x1b[38;5;" + std::to_string((row * 8 + i) % 256) + ";48;2;0;0;" + std::to_string(i * 30) + "m";
      screen += "\xdb\xb2 Menu ";
    }
    if (row % 8 == 0) screen += "\x1b[5;1H\x1b[2L\x1b[20;1H\x1b[2M";
  }
  screen += "\x1b[0m\x1b[?25h\x1b[24;1HEscolha: ";
  platform::console::SetWindow(1, 1, 80, 24);
  for (auto _ : state) {
    for (char c : screen) term::AnsiWrite(static_cast<std::uint8_t>(c));
    benchmark::DoNotOptimize(platform::console::ScreenMemory());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * screen.size()));
}
BENCHMARK(BM_AnsiModernScreen)->Arg(1);

}  // namespace
