// The terminal's scrollback: the last lines that scrolled off the top of its window, kept
// with their colours for the Alt-B view. Program-wide, like the emulator's state, so both
// profiles feed the same store.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace term {

class Scrollback {
 public:
  static constexpr int kCapacity = 2000;
  static constexpr int kWidth = 80;
  // Character, attribute for each of the 80 cells.
  using Line = std::array<std::uint8_t, kWidth * 2>;

  // Copies `width` cells (character, attribute pairs) as the newest line; the rest of the
  // line is blank. The oldest line goes once the store is full.
  void Push(const std::uint8_t* cells, int width);
  int Size() const { return size_; }
  // 0 is the oldest line kept.
  const Line& At(int index) const;
  // Every line ever pushed, so a view can stay on its lines while new ones arrive.
  long long Pushed() const { return pushed_; }
  void Clear();

 private:
  std::vector<Line> lines_;
  int head_ = 0;  // where the next line goes
  int size_ = 0;
  long long pushed_ = 0;
};

Scrollback& TerminalScrollback();

// Keeps a row of the console's output window (relative to it): it is about to scroll away.
void KeepWindowRow(int row);
// The same for the console's own scrolling (its scroll-off hook): rows of full-width
// windows only.
void KeepScrolledRow(const std::uint8_t* cells, int width);

}  // namespace term
