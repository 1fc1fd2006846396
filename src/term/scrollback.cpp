/*
 * Keeps scrolled-off rows in a ring of fixed capacity, overwriting the oldest once it is full.
 * Pushing advances the head and a running total, and readers address lines by age. Rows arrive
 * either from the console's hook or copied straight out of screen memory.
 */
#include "term/scrollback.h"

#include <algorithm>
#include <cstring>

#include "platform/console/console.h"

namespace term {

namespace con = platform::console;

void Scrollback::Push(const std::uint8_t* cells, int width) {
  // The ring is allocated at the first push; Clear keeps it for reuse.
  if (lines_.empty()) lines_.resize(kCapacity);
  Line& line = lines_[static_cast<std::size_t>(head_)];
  width = std::clamp(width, 0, kWidth);
  std::memcpy(line.data(), cells, static_cast<std::size_t>(width) * 2);
  for (int x = width; x < kWidth; ++x) {
    line[static_cast<std::size_t>(x) * 2] = ' ';
    line[static_cast<std::size_t>(x) * 2 + 1] = 0x07;
  }
  head_ = (head_ + 1) % kCapacity;
  if (size_ < kCapacity) ++size_;
  ++pushed_;
}

const Scrollback::Line& Scrollback::At(int index) const {
  // Adding kCapacity keeps the remainder from going negative: head_ 5 with size_ 2000 gives oldest
  // slot 5.
  const int oldest = (head_ - size_ + kCapacity) % kCapacity;
  return lines_[static_cast<std::size_t>((oldest + index) % kCapacity)];
}

void Scrollback::Clear() {
  head_ = 0;
  size_ = 0;
  pushed_ = 0;
}

Scrollback& TerminalScrollback() {
  static Scrollback store;
  return store;
}

void KeepScrolledRow(const std::uint8_t* cells, int width) {
  // A hot key's text window scrolling inside the terminal is not the BBS's text.
  if (width == Scrollback::kWidth) TerminalScrollback().Push(cells, width);
}

void KeepWindowRow(int row) {
  const con::Rect w = con::Window();
  // Window row 1 is screen row Y1.
  const int y = w.Y1 + row - 1;
  if (y < 1 || y > con::kRows) return;
  const std::uint8_t* cells = con::ScreenMemory() + ((y - 1) * con::kColumns + (w.X1 - 1)) * 2;
  TerminalScrollback().Push(cells, w.X2 - w.X1 + 1);
}

}  // namespace term
