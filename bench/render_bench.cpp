// Bytes the renderer sends to the host terminal and the time it takes per frame: a full
// repaint of a busy screen, a one-cell change, and a typical window opening.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/console/console.h"
#include "platform/console/screen_renderer.h"

using platform::console::kColumns;
using platform::console::kRows;
using platform::console::kScreenBytes;
using platform::console::ScreenRenderer;

namespace {

// A screen as the program shows it: desktop, a framed window with text, the status line,
// with accented letters and line graphics.
void BusyScreen(std::uint8_t* cells) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      std::uint8_t* cell = cells + (r * kColumns + c) * 2;
      const bool window = r >= 3 && r < 20 && c >= 10 && c < 70;
      cell[0] = window ? static_cast<std::uint8_t>(c % 7 == 0 ? 0xC4 : 'a' + (r * c) % 26) : ' ';
      cell[1] = window ? static_cast<std::uint8_t>((r + c) % 5 == 0 ? 0x7A : 0x70) : 0x10;
      if (r == kRows - 1) cell[1] = 0x71;
      if (window && c % 11 == 0) cell[0] = 0x87;  // ç
    }
}

// A renderer on a busy screen that has been drawn once.
struct Drawn {
  ScreenRenderer Renderer;
  std::uint8_t Cells[kScreenBytes];
  std::string Out;
  explicit Drawn(benchmark::State& state, ScreenRenderer::Cursor cursor)
      : Renderer(ScreenRenderer::Options{state.range(0) != 0, true}) {
    state.SetLabel(state.range(0) ? "truecolor" : "16 colours");
    BusyScreen(Cells);
    Renderer.Frame(Cells, cursor, 0, Out);
  }
  std::uint8_t* Cell(int col, int row) { return Cells + ((row - 1) * kColumns + col - 1) * 2; }
  // One frame; the edit runs before it.
  template <class Edit>
  void Run(benchmark::State& state, ScreenRenderer::Cursor cursor, Edit edit) {
    int i = 0;
    for (auto _ : state) {
      Out.clear();
      cursor = edit(i++, cursor);
      Renderer.Frame(Cells, cursor, 0, Out);
      benchmark::DoNotOptimize(Out.data());
    }
    state.counters["bytes_per_frame"] = static_cast<double>(Out.size());
  }
};

void BM_FullRepaint(benchmark::State& state) {
  Drawn d(state, {1, 1, true});
  d.Run(state, {1, 1, true}, [&](int, ScreenRenderer::Cursor c) {
    d.Renderer.Invalidate();
    return c;
  });
}

// One character typed into a field: the cell and the cursor after it.
void BM_OneCellChange(benchmark::State& state) {
  Drawn d(state, {20, 5, true});
  d.Run(state, {20, 5, true}, [&](int i, ScreenRenderer::Cursor) {
    const int col = 20 + (i % 30);
    std::uint8_t* cell = d.Cell(col, 5);
    cell[0] = static_cast<std::uint8_t>('A' + i % 26);
    cell[1] = 0x1F;
    return ScreenRenderer::Cursor{col + 1, 5, true};
  });
}

// A cell far from the cursor in other colours (a counter being updated); the cursor
// goes back to where it was.
void BM_OneCellChangeElsewhere(benchmark::State& state) {
  Drawn d(state, {1, 25, true});
  d.Run(state, {1, 25, true}, [&](int i, ScreenRenderer::Cursor c) {
    std::uint8_t* cell = d.Cell(12 + (i * 37) % 55, 5 + (i * 7) % 14);
    cell[0] = cell[0] == 'X' ? 'Y' : 'X';
    cell[1] = static_cast<std::uint8_t>(i % 2 ? 0x4E : 0x2F);
    return c;
  });
}

void BM_UnchangedFrame(benchmark::State& state) {
  Drawn d(state, {1, 1, true});
  d.Run(state, {1, 1, true}, [](int, ScreenRenderer::Cursor c) { return c; });
}

}  // namespace

BENCHMARK(BM_FullRepaint)->Arg(0)->Arg(1);
BENCHMARK(BM_OneCellChange)->Arg(0)->Arg(1);
BENCHMARK(BM_OneCellChangeElsewhere)->Arg(0)->Arg(1);
BENCHMARK(BM_UnchangedFrame)->Arg(0);
