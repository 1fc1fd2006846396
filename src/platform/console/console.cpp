// The cell array and the console services on it: output window, cursor, attribute,
// writing with the control characters, wrap and scroll; the type-ahead queue; cursor
// shape and mouse state. The host terminal side lives in console_host.cpp.
#include "platform/console/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console/console_state.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"

namespace platform::console {
namespace detail {

ConsoleState& State() {
  static ConsoleState s;
  return s;
}

void QueueKey(std::uint8_t ch, std::uint8_t scan) {
  auto& q = State().Keys;
  // The BIOS buffer holds 15 keys; ours is roomier but bounded, so a flood cannot grow it.
  if (q.size() < 512) q.push_back(static_cast<std::uint16_t>(ch | (scan << 8)));
}

void MouseReport(int column, int row, int button, bool press, bool motion) {
  auto& s = State();
  s.Mouse.Column = std::clamp(column, 1, kColumns);
  s.Mouse.Row = std::clamp(row, 1, kRows);
  if (motion) return;
  bool* held = button == 0 ? &s.Mouse.Left : button == 1 ? &s.Mouse.Middle : button == 2 ? &s.Mouse.Right : nullptr;
  const std::uint8_t bit = button == 0 ? 1 : button == 2 ? 2 : button == 1 ? 4 : 0;
  if (held) {
    *held = press;
    if (press) s.PressedLatch |= bit;
  } else if (!press) {  // a release that names no button (X10 style) lets go of all
    s.Mouse.Left = s.Mouse.Right = s.Mouse.Middle = false;
  }
}

}  // namespace detail

using detail::State;

namespace {

std::uint8_t* Cell(int column, int row) { return State().Mem + ((row - 1) * kColumns + (column - 1)) * 2; }

void BlankRow(int row, int x1, int x2, std::uint8_t attr) {
  for (int x = x1; x <= x2; ++x) {
    Cell(x, row)[0] = ' ';
    Cell(x, row)[1] = attr;
  }
}

void CopyRow(int from, int to, int x1, int x2) {
  std::memmove(Cell(x1, to), Cell(x1, from), static_cast<std::size_t>(x2 - x1 + 1) * 2);
}

ScrollOffHook scroll_off_hook = nullptr;

void ScrollUp() {
  auto& s = State();
  if (scroll_off_hook) scroll_off_hook(Cell(s.Wx1, s.Wy1), s.Wx2 - s.Wx1 + 1);
  for (int y = s.Wy1; y < s.Wy2; ++y) CopyRow(y + 1, y, s.Wx1, s.Wx2);
  BlankRow(s.Wy2, s.Wx1, s.Wx2, s.Attr);
}

void LineFeed() {
  auto& s = State();
  if (s.Cy < s.Wy2)
    ++s.Cy;
  else
    ScrollUp();
}

}  // namespace

std::uint8_t* ScreenMemory() { return State().Mem; }

std::uint8_t CharAt(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return 0;
  return Cell(column, row)[0];
}

std::uint8_t AttrAt(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return 0;
  return Cell(column, row)[1];
}

void PutCell(int column, int row, std::uint8_t ch, std::uint8_t attr) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  Cell(column, row)[0] = ch;
  Cell(column, row)[1] = attr;
}

std::uint8_t VideoModeByte() { return State().VideoMode; }
void SetVideoModeByte(std::uint8_t mode) { State().VideoMode = mode; }

void SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kColumns || y2 > kRows || x1 > x2 || y1 > y2) return;
  auto& s = State();
  s.Wx1 = x1;
  s.Wy1 = y1;
  s.Wx2 = x2;
  s.Wy2 = y2;
  s.Cx = x1;
  s.Cy = y1;
}

Rect Window() {
  auto& s = State();
  return {s.Wx1, s.Wy1, s.Wx2, s.Wy2};
}

void ClearWindow() {
  auto& s = State();
  for (int y = s.Wy1; y <= s.Wy2; ++y) BlankRow(y, s.Wx1, s.Wx2, s.Attr);
  s.Cx = s.Wx1;
  s.Cy = s.Wy1;
}

void ClearToLineEnd() {
  auto& s = State();
  BlankRow(s.Cy, s.Cx, s.Wx2, s.Attr);
}

void GotoXY(int x, int y) {
  auto& s = State();
  const int ax = s.Wx1 + x - 1;
  const int ay = s.Wy1 + y - 1;
  if (x < 1 || y < 1 || ax > s.Wx2 || ay > s.Wy2) return;
  s.Cx = ax;
  s.Cy = ay;
}

int WhereX() { return State().Cx - State().Wx1 + 1; }
int WhereY() { return State().Cy - State().Wy1 + 1; }

void SetForeground(int colour) {
  auto& s = State();
  const int blink = colour >= 16 ? 0x80 : 0;
  s.Attr = static_cast<std::uint8_t>((s.Attr & 0x70) | (colour & 0x0F) | blink);
}

void SetBackground(int colour) {
  auto& s = State();
  s.Attr = static_cast<std::uint8_t>((s.Attr & 0x8F) | ((colour & 7) << 4));
}

std::uint8_t TextAttr() { return State().Attr; }
void SetTextAttr(std::uint8_t attr) { State().Attr = attr; }

void WriteChar(std::uint8_t c) {
  auto& s = State();
  switch (c) {
    case '\r': s.Cx = s.Wx1; return;
    case '\n': LineFeed(); return;
    case '\b':
      if (s.Cx > s.Wx1) --s.Cx;
      return;
    case '\a': ++s.Bells; return;
    default: break;
  }
  std::uint8_t* cell = Cell(s.Cx, s.Cy);
  cell[0] = c;
  cell[1] = s.Attr;
  if (++s.Cx > s.Wx2) {
    s.Cx = s.Wx1;
    LineFeed();
  }
}

void WriteText(std::string_view text) {
  for (char c : text) WriteChar(static_cast<std::uint8_t>(c));
}

void SetScrollOffHook(ScrollOffHook hook) { scroll_off_hook = hook; }

bool PutCharAdvance(std::uint8_t c) {
  auto& s = State();
  std::uint8_t* cell = Cell(s.Cx, s.Cy);
  cell[0] = c;
  cell[1] = s.Attr;
  if (s.Cx >= s.Wx2) return false;
  ++s.Cx;
  return true;
}

void WriteLineEnd() {
  WriteChar('\r');
  WriteChar('\n');
}

void InsertLine() {
  auto& s = State();
  for (int y = s.Wy2; y > s.Cy; --y) CopyRow(y - 1, y, s.Wx1, s.Wx2);
  BlankRow(s.Cy, s.Wx1, s.Wx2, s.Attr);
}

void DeleteLine() {
  auto& s = State();
  for (int y = s.Cy; y < s.Wy2; ++y) CopyRow(y + 1, y, s.Wx1, s.Wx2);
  BlankRow(s.Wy2, s.Wx1, s.Wx2, s.Attr);
}

// --- keyboard ---

bool KeyPressed() {
  ServicePoint();
  detail::PumpInput();
  auto& s = State();
  return s.PendingScan >= 0 || !s.Keys.empty();
}

std::uint8_t ReadKey() {
  ServicePoint();
  auto& s = State();
  if (s.PendingScan >= 0) {
    const auto scan = static_cast<std::uint8_t>(s.PendingScan);
    s.PendingScan = -1;
    return scan;
  }
  const std::int64_t start = HostClock::MonotonicMs();
  long waits = 0;
  for (;;) {
    detail::PumpInput();
    if (!s.Keys.empty()) break;
    Flush();  // the user is about to look at the screen: show it now
    IdleWait(10);
    // A headless test that waits for a key nobody will type would hang; fail loudly instead.
    if (!Started() && HostClock::IsVirtual() && ++waits > 2000000 && HostClock::MonotonicMs() - start > 3600000) {
      std::fprintf(stderr, "console: ReadKey waited an hour of virtual time with no key queued\n");
      std::abort();
    }
  }
  const std::uint16_t k = s.Keys.front();
  s.Keys.pop_front();
  const auto ch = static_cast<std::uint8_t>(k & 0xFF);
  if (ch == 0) s.PendingScan = k >> 8;
  return ch;
}

void PushKey(std::uint8_t ch, std::uint8_t scan) { detail::QueueKey(ch, scan); }

int QueuedKeys() {
  auto& s = State();
  return static_cast<int>(s.Keys.size()) + (s.PendingScan >= 0 ? 1 : 0);
}

// --- cursor ---

void SetCursorVisible(bool visible) {
  auto& sh = State().Shape;
  sh.Start = static_cast<std::uint8_t>(visible ? (sh.Start & ~0x20) : (sh.Start | 0x20));
}
bool CursorVisible() { return (State().Shape.Start & 0x20) == 0; }
CursorShape GetCursorShape() { return State().Shape; }
void SetCursorShape(CursorShape shape) { State().Shape = shape; }
int CursorColumn() { return State().Cx; }
int CursorRow() { return State().Cy; }

// --- mouse ---

bool MousePresent() { return State().MousePresent; }

MouseState Mouse() {
  auto& s = State();
  if (!s.MousePresent) return {1, 1, false};
  detail::PumpInput();
  return s.Mouse;
}

std::uint8_t MouseButtonsPressed() {
  auto& s = State();
  if (!s.MousePresent) return 0;
  detail::PumpInput();
  const std::uint8_t held =
      static_cast<std::uint8_t>((s.Mouse.Left ? 1 : 0) | (s.Mouse.Right ? 2 : 0) | (s.Mouse.Middle ? 4 : 0));
  const std::uint8_t result = held | s.PressedLatch;
  s.PressedLatch = 0;
  return result;
}

void SetMouse(int column, int row) {
  auto& m = State().Mouse;
  m.Column = std::clamp(column, 1, kColumns);
  m.Row = std::clamp(row, 1, kRows);
}

void SetTestMouse(bool present, MouseState state) {
  auto& s = State();
  s.MousePresent = present;
  s.Mouse = state;
  s.PressedLatch = 0;
}

void ResetHeadless() {
  auto& s = State();
  s.Blank();
  s.Wx1 = s.Wy1 = 1;
  s.Wx2 = kColumns;
  s.Wy2 = kRows;
  s.Cx = s.Cy = 1;
  s.Attr = 0x07;
  s.VideoMode = 3;
  s.Shape = {6, 7};
  s.Keys.clear();
  s.PendingScan = -1;
  s.MousePresent = false;
  s.Mouse = {1, 1, false};
  s.PressedLatch = 0;
  s.Bells = 0;
  detail::ResetInput();
}

}  // namespace platform::console
