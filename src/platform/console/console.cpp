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
#include "platform/pc/service.h"

namespace platform::console {
namespace detail {

ConsoleState& State() {
  static ConsoleState s;
  return s;
}

void QueueKey(std::uint8_t ch, std::uint8_t scan) {
  auto& q = State().keys;
  // The BIOS buffer holds 15 keys; ours is roomier but bounded, so a flood cannot grow it.
  if (q.size() < 512) q.push_back(static_cast<std::uint16_t>(ch | (scan << 8)));
}

void MouseReport(int column, int row, int button, bool press, bool motion) {
  auto& s = State();
  s.mouse.column = std::clamp(column, 1, kColumns);
  s.mouse.row = std::clamp(row, 1, kRows);
  if (motion) return;
  bool* held = button == 0 ? &s.mouse.left : button == 1 ? &s.mouse.middle : button == 2 ? &s.mouse.right : nullptr;
  const std::uint8_t bit = button == 0 ? 1 : button == 2 ? 2 : button == 1 ? 4 : 0;
  if (held) {
    *held = press;
    if (press) s.pressed_latch |= bit;
  } else if (!press) {  // a release that names no button (X10 style) lets go of all
    s.mouse.left = s.mouse.right = s.mouse.middle = false;
  }
}

}  // namespace detail

using detail::State;

namespace {

std::uint8_t* Cell(int column, int row) { return State().mem + ((row - 1) * kColumns + (column - 1)) * 2; }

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
  if (scroll_off_hook) scroll_off_hook(Cell(s.wx1, s.wy1), s.wx2 - s.wx1 + 1);
  for (int y = s.wy1; y < s.wy2; ++y) CopyRow(y + 1, y, s.wx1, s.wx2);
  BlankRow(s.wy2, s.wx1, s.wx2, s.attr);
}

void LineFeed() {
  auto& s = State();
  if (s.cy < s.wy2)
    ++s.cy;
  else
    ScrollUp();
}

}  // namespace

std::uint8_t* ScreenMemory() { return State().mem; }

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

std::uint8_t VideoModeByte() { return State().video_mode; }
void SetVideoModeByte(std::uint8_t mode) { State().video_mode = mode; }

void SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kColumns || y2 > kRows || x1 > x2 || y1 > y2) return;
  auto& s = State();
  s.wx1 = x1;
  s.wy1 = y1;
  s.wx2 = x2;
  s.wy2 = y2;
  s.cx = x1;
  s.cy = y1;
}

Rect Window() {
  auto& s = State();
  return {s.wx1, s.wy1, s.wx2, s.wy2};
}

void ClearWindow() {
  auto& s = State();
  for (int y = s.wy1; y <= s.wy2; ++y) BlankRow(y, s.wx1, s.wx2, s.attr);
  s.cx = s.wx1;
  s.cy = s.wy1;
}

void ClearToLineEnd() {
  auto& s = State();
  BlankRow(s.cy, s.cx, s.wx2, s.attr);
}

void GotoXY(int x, int y) {
  auto& s = State();
  const int ax = s.wx1 + x - 1;
  const int ay = s.wy1 + y - 1;
  if (x < 1 || y < 1 || ax > s.wx2 || ay > s.wy2) return;
  s.cx = ax;
  s.cy = ay;
}

int WhereX() { return State().cx - State().wx1 + 1; }
int WhereY() { return State().cy - State().wy1 + 1; }

void SetForeground(int colour) {
  auto& s = State();
  const int blink = colour >= 16 ? 0x80 : 0;
  s.attr = static_cast<std::uint8_t>((s.attr & 0x70) | (colour & 0x0F) | blink);
}

void SetBackground(int colour) {
  auto& s = State();
  s.attr = static_cast<std::uint8_t>((s.attr & 0x8F) | ((colour & 7) << 4));
}

std::uint8_t TextAttr() { return State().attr; }
void SetTextAttr(std::uint8_t attr) { State().attr = attr; }

void WriteChar(std::uint8_t c) {
  auto& s = State();
  switch (c) {
    case '\r': s.cx = s.wx1; return;
    case '\n': LineFeed(); return;
    case '\b':
      if (s.cx > s.wx1) --s.cx;
      return;
    case '\a': ++s.bells; return;
    default: break;
  }
  std::uint8_t* cell = Cell(s.cx, s.cy);
  cell[0] = c;
  cell[1] = s.attr;
  if (++s.cx > s.wx2) {
    s.cx = s.wx1;
    LineFeed();
  }
}

void WriteText(std::string_view text) {
  for (char c : text) WriteChar(static_cast<std::uint8_t>(c));
}

void SetScrollOffHook(ScrollOffHook hook) { scroll_off_hook = hook; }

bool PutCharAdvance(std::uint8_t c) {
  auto& s = State();
  std::uint8_t* cell = Cell(s.cx, s.cy);
  cell[0] = c;
  cell[1] = s.attr;
  if (s.cx >= s.wx2) return false;
  ++s.cx;
  return true;
}

void WriteLineEnd() {
  WriteChar('\r');
  WriteChar('\n');
}

void InsertLine() {
  auto& s = State();
  for (int y = s.wy2; y > s.cy; --y) CopyRow(y - 1, y, s.wx1, s.wx2);
  BlankRow(s.cy, s.wx1, s.wx2, s.attr);
}

void DeleteLine() {
  auto& s = State();
  for (int y = s.cy; y < s.wy2; ++y) CopyRow(y + 1, y, s.wx1, s.wx2);
  BlankRow(s.wy2, s.wx1, s.wx2, s.attr);
}

// --- keyboard ---

bool KeyPressed() {
  ServicePoint();
  detail::PumpInput();
  auto& s = State();
  return s.pending_scan >= 0 || !s.keys.empty();
}

std::uint8_t ReadKey() {
  ServicePoint();
  auto& s = State();
  if (s.pending_scan >= 0) {
    const auto scan = static_cast<std::uint8_t>(s.pending_scan);
    s.pending_scan = -1;
    return scan;
  }
  const std::int64_t start = HostClock::MonotonicMs();
  long waits = 0;
  for (;;) {
    detail::PumpInput();
    if (!s.keys.empty()) break;
    Flush();  // the user is about to look at the screen: show it now
    IdleWait(10);
    // A headless test that waits for a key nobody will type would hang; fail loudly instead.
    if (!Started() && HostClock::IsVirtual() && ++waits > 2000000 && HostClock::MonotonicMs() - start > 3600000) {
      std::fprintf(stderr, "console: ReadKey waited an hour of virtual time with no key queued\n");
      std::abort();
    }
  }
  const std::uint16_t k = s.keys.front();
  s.keys.pop_front();
  const auto ch = static_cast<std::uint8_t>(k & 0xFF);
  if (ch == 0) s.pending_scan = k >> 8;
  return ch;
}

void PushKey(std::uint8_t ch, std::uint8_t scan) { detail::QueueKey(ch, scan); }

int QueuedKeys() {
  auto& s = State();
  return static_cast<int>(s.keys.size()) + (s.pending_scan >= 0 ? 1 : 0);
}

// --- cursor ---

void SetCursorVisible(bool visible) {
  auto& sh = State().shape;
  sh.start = static_cast<std::uint8_t>(visible ? (sh.start & ~0x20) : (sh.start | 0x20));
}
bool CursorVisible() { return (State().shape.start & 0x20) == 0; }
CursorShape GetCursorShape() { return State().shape; }
void SetCursorShape(CursorShape shape) { State().shape = shape; }
int CursorColumn() { return State().cx; }
int CursorRow() { return State().cy; }

// --- mouse ---

bool MousePresent() { return State().mouse_present; }

MouseState Mouse() {
  auto& s = State();
  if (!s.mouse_present) return {1, 1, false};
  detail::PumpInput();
  return s.mouse;
}

std::uint8_t MouseButtonsPressed() {
  auto& s = State();
  if (!s.mouse_present) return 0;
  detail::PumpInput();
  const std::uint8_t held =
      static_cast<std::uint8_t>((s.mouse.left ? 1 : 0) | (s.mouse.right ? 2 : 0) | (s.mouse.middle ? 4 : 0));
  const std::uint8_t result = held | s.pressed_latch;
  s.pressed_latch = 0;
  return result;
}

void SetMouse(int column, int row) {
  auto& m = State().mouse;
  m.column = std::clamp(column, 1, kColumns);
  m.row = std::clamp(row, 1, kRows);
}

void SetTestMouse(bool present, MouseState state) {
  auto& s = State();
  s.mouse_present = present;
  s.mouse = state;
  s.pressed_latch = 0;
}

void ResetHeadless() {
  auto& s = State();
  s.Blank();
  s.wx1 = s.wy1 = 1;
  s.wx2 = kColumns;
  s.wy2 = kRows;
  s.cx = s.cy = 1;
  s.attr = 0x07;
  s.video_mode = 3;
  s.shape = {6, 7};
  s.keys.clear();
  s.pending_scan = -1;
  s.mouse_present = false;
  s.mouse = {1, 1, false};
  s.pressed_latch = 0;
  s.bells = 0;
  detail::ResetInput();
}

}  // namespace platform::console
