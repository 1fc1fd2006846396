#include "ui/screen_utilities.h"

#include <cstring>

#include "platform/console/console.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"

namespace con = platform::console;

namespace ui {

ScreenSaveArea* ScreenSaveBuffer = nullptr;
MouseRecord MouseState;

// --- screen save ---

void AllocateScreenBuffer() {
  static ScreenSaveArea area{};
  ScreenSaveBuffer = &area;
}

void SaveScreen() {
  if (!ScreenSaveBuffer) AllocateScreenBuffer();
  ScreenSaveArea& b = *ScreenSaveBuffer;
  const int x = con::WhereX();
  const int y = con::WhereY();
  b[4000] = static_cast<std::uint8_t>(x & 0xFF);
  b[4001] = static_cast<std::uint8_t>(x >> 8);
  b[4002] = static_cast<std::uint8_t>(y & 0xFF);
  b[4003] = static_cast<std::uint8_t>(y >> 8);
  std::memcpy(b.data(), con::ScreenMemory(), con::kScreenBytes);
  b[4004] = con::TextAttr();
}

void RestoreScreen() {
  if (!ScreenSaveBuffer) return;  // nothing was ever saved
  const ScreenSaveArea& b = *ScreenSaveBuffer;
  std::memcpy(con::ScreenMemory(), b.data(), con::kScreenBytes);
  con::SetWindow(1, 1, con::kColumns, con::kRows);
  con::GotoXY(b[4000] | (b[4001] << 8), b[4002] | (b[4003] << 8));
  con::SetTextAttr(b[4004]);
}

std::uint16_t VideoSegment() { return con::VideoModeByte() == 7 ? 0xB000 : 0xB800; }

// --- cursor: video BIOS functions 03h and 01h ---

void HideCursor() {
  con::CursorShape s = con::GetCursorShape();
  s.Start = static_cast<std::uint8_t>(s.Start | 0x20);
  con::SetCursorShape(s);
}

void ShowCursor() {
  con::CursorShape s = con::GetCursorShape();
  s.Start = static_cast<std::uint8_t>(s.Start & 0xDF);
  con::SetCursorShape(s);
}

// --- mouse driver ---

std::uint16_t MouseReset() { return con::MousePresent() ? 0xFFFF : 0; }

MousePosition MouseGetPosition() {
  const con::MouseState m = con::Mouse();
  const int buttons = (m.Left ? 1 : 0) | (m.Right ? 2 : 0) | (m.Middle ? 4 : 0);
  return {static_cast<std::uint16_t>(buttons), static_cast<std::uint16_t>((m.Column - 1) * 8),
          static_cast<std::uint16_t>((m.Row - 1) * 8)};
}

std::uint16_t MouseButtonPress(std::uint16_t /*button*/) {
  // The status of all buttons (bit 0 left, 1 right, 2 middle), so that left with the
  // middle one is not "only the left"; a press since the last call counts as held, as the
  // driver's press counter would show it.
  return con::MouseButtonsPressed();
}

void MouseSetRatio(std::uint16_t, std::uint16_t) {}  // the terminal reports cells: no speed to set

void DetectMouse() { MouseState.MousePresent = MouseReset() == 0xFFFF ? 1 : 0; }

void MouseStartTracking() {
  MouseState.LastMouseRow = static_cast<std::uint16_t>(MouseGetPosition().Y / 8 + 1);
  MouseSetRatio(50, 50);
  MouseState.MouseClicked = 0;
}

int MouseVerticalMotion() {
  const auto row = static_cast<std::uint16_t>(MouseGetPosition().Y / 8 + 1);
  const int result = row > MouseState.LastMouseRow ? -1 : row < MouseState.LastMouseRow ? 1 : 0;
  MouseState.LastMouseRow = row;
  return result;
}

void MousePollClick() {
  if (MouseButtonPress(1) == 1) MouseState.MouseClicked = 1;
}

// --- keyboard ---

void FlushKeyboard() {
  while (con::KeyPressed()) con::ReadKey();
}

std::uint8_t UpperCaseKey(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

void WaitKeyOrClick() {
  MouseStartTracking();
  MouseVerticalMotion();
  for (;;) {
    MousePollClick();
    if (con::KeyPressed() || MouseState.MouseClicked) break;
    con::Flush();
    platform::IdleWait(10);
  }
  MouseState.MouseClicked = 0;
  FlushKeyboard();
}

void HoldForReading(int ms) {
  con::Flush();
  const std::int64_t end = platform::HostClock::MonotonicMs() + ms;
  while (platform::HostClock::MonotonicMs() < end && !con::KeyPressed()) platform::IdleWait(10);
}

// --- stopwatch ---

namespace {
// Kept in hundredths of a second since midnight: the same value as the real number of
// seconds, without its rounding error at the half-second boundary.
std::int64_t g_stopwatch_start = 0;

std::int64_t HundredthsOfDay() {
  const platform::DosDateTime t = platform::HostClock::Now();
  return (t.Hour * 3600LL + t.Minute * 60LL + t.Second) * 100 + t.Hundredths;
}
}  // namespace

void StartStopwatch() { g_stopwatch_start = HundredthsOfDay(); }

std::int16_t ElapsedSeconds() {
  std::int64_t e = HundredthsOfDay() - g_stopwatch_start;
  // An interval across midnight is counted on into the next day, so waits for a bound end.
  if (e < 0) e += 24LL * 3600 * 100;
  std::int64_t q = e / 100;
  const std::int64_t r = e % 100;
  if (r > 50 || (r == 50 && (q & 1))) ++q;
  return static_cast<std::int16_t>(q);
}

}  // namespace ui
