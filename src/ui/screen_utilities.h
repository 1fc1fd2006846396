// Services the screens share: the single screen save buffer, the hardware cursor, the
// mouse as a second way through menus and messages, and a seconds stopwatch.
#pragma once

#include <array>
#include <cstdint>

namespace ui {

// The 80x25 cells (character, attribute), then the cursor column and row (16-bit, as
// reported relative to the output window) and the text attribute: 4005 bytes.
inline constexpr int kScreenSaveSize = 4005;
using ScreenSaveArea = std::array<std::uint8_t, kScreenSaveSize>;
// Null until AllocateScreenBuffer; a second SaveScreen replaces the first picture.
extern ScreenSaveArea* ScreenSaveBuffer;

void AllocateScreenBuffer();
void SaveScreen();
// Puts screen, cursor and attribute back; the output window becomes the whole screen and
// the cursor's saved position is now counted from the screen's top left.
void RestoreScreen();
// B000h in video mode 7 (monochrome), else B800h.
std::uint16_t VideoSegment();

void HideCursor();
void ShowCursor();

struct MouseRecord {
  std::uint8_t MousePresent = 0;
  std::uint16_t LastMouseRow = 0;
  std::uint8_t MouseClicked = 0;
};
extern MouseRecord MouseState;

void DetectMouse();
// Remembers the pointer row, slows the pointer, clears MouseClicked.
void MouseStartTracking();
// -1 pointer moved down, +1 moved up, 0 same row, since the last look.
int MouseVerticalMotion();
// Sets MouseClicked when only the left button is down.
void MousePollClick();

void FlushKeyboard();
// A key as the screens compare it with their command letters: a..z as capitals.
std::uint8_t UpperCaseKey(std::uint8_t key);
// Waits for a key (discarded) or a left click.
void WaitKeyOrClick();
// Leaves a message on the screen for `ms` milliseconds so it can be read before something
// paints over it; a key ends the wait early and stays queued for whoever reads keys next.
void HoldForReading(int ms);

void StartStopwatch();
// Whole seconds since StartStopwatch, rounded to nearest (a half to the even neighbour).
std::int16_t ElapsedSeconds();

// The mouse driver's calls (interrupt 33h functions 0, 3, 5 with BX = 1, 0Fh).
std::uint16_t MouseReset();
struct MousePosition {
  std::uint16_t Buttons, X, Y;  // pixels: cell (X div 8 + 1, Y div 8 + 1)
};
MousePosition MouseGetPosition();
std::uint16_t MouseButtonPress(std::uint16_t button);
void MouseSetRatio(std::uint16_t horizontal, std::uint16_t vertical);

}  // namespace ui
