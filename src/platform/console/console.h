// The PC text console on the host terminal: the 80x25 cell array that stands for the
// screen at B800h, the console services the screens are written with, the keyboard as the
// BIOS delivers it, the mouse driver, the cursor, and the host terminal's mode.
//
// Without Start() the console is headless: the cell array and the key queue work, nothing
// is drawn (unit tests use it that way and feed keys through PushKey / FeedHostInput).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::console {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kScreenBytes = kColumns * kRows * 2;  // character, attribute

// --- the screen memory ---
// The 4000 bytes of the text screen: for each cell (row-major) the character, then the
// attribute (bits 0-3 foreground, 4-6 background, 7 blink).
std::uint8_t* ScreenMemory();
std::uint8_t CharAt(int column, int row);  // 1-based screen coordinates
std::uint8_t AttrAt(int column, int row);
// Places one cell directly (no cursor movement, no wrap or scroll); outside the screen: ignored.
void PutCell(int column, int row, std::uint8_t ch, std::uint8_t attr);
// The video mode byte of the BIOS data area (3 colour text, 7 monochrome).
std::uint8_t VideoModeByte();
void SetVideoModeByte(std::uint8_t mode);  // tests

// --- console services (the text window routines work through these) ---
// Output window in 1-based screen coordinates, inclusive; the cursor goes to its top left.
void SetWindow(int x1, int y1, int x2, int y2);
struct Rect {
  int X1, Y1, X2, Y2;
};
Rect Window();
void ClearWindow();         // with the current attribute; cursor to the top left
void ClearToLineEnd();      // from the cursor to the window's right edge
void GotoXY(int x, int y);  // relative to the output window; ignored when outside it
int WhereX();               // cursor column relative to the output window
int WhereY();
void SetForeground(int colour);  // 0-15 (16+ sets blink)
void SetBackground(int colour);  // low 3 bits used
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);
// Writes at the cursor: CR, LF, BS and BEL act as control characters; text wraps at the
// window's right edge; a line feed on the last row scrolls the window up.
void WriteChar(std::uint8_t c);
void WriteText(std::string_view text);
// Places c at the cursor in the current attribute, no control characters, and moves the
// cursor one column right; at the window's right edge the cursor stays and the result is
// false (the caller decides about wrapping).
bool PutCharAdvance(std::uint8_t c);
void WriteLineEnd();  // CR LF
// Called with the top row of the output window (character, attribute for each cell) just
// before a line feed scrolls it away; none by default.
using ScrollOffHook = void (*)(const std::uint8_t* cells, int width);
void SetScrollOffHook(ScrollOffHook hook);
// Inserts or deletes a line at the cursor row within the window.
void InsertLine();
void DeleteLine();

// --- keyboard ---
bool KeyPressed();                                     // a service point
std::uint8_t ReadKey();                                // waits; an extended key gives 0, then its scan code
void PushKey(std::uint8_t ch, std::uint8_t scan = 0);  // into the type-ahead queue
// Tests: decode host terminal bytes as if they had been typed.
void FeedHostInput(std::string_view bytes);
// Keys waiting in the type-ahead queue (a pending scan code half counts as one).
int QueuedKeys();

// --- cursor (video BIOS) ---
void SetCursorVisible(bool visible);
bool CursorVisible();
// The cursor's start and end scan lines as video BIOS functions 01h/03h hold them
// (bit 5 of the start line set: cursor off). Default 6, 7.
struct CursorShape {
  std::uint8_t Start, End;
};
CursorShape GetCursorShape();
void SetCursorShape(CursorShape shape);
// The hardware cursor in 1-based screen coordinates (where the host terminal shows it).
int CursorColumn();
int CursorRow();

// --- mouse driver ---
bool MousePresent();
struct MouseState {
  int Column;  // 1-based text cell
  int Row;
  bool Left;
  bool Right = false;
  bool Middle = false;
};
// Where the pointer is and which buttons are held now.
MouseState Mouse();
// Buttons held now or pressed since the last call (bit 0 left, 1 right, 2 middle), so a
// click that came and went between two polls is still seen once (driver function 5).
std::uint8_t MouseButtonsPressed();
void SetMouse(int column, int row);  // move the pointer (driver function 4)
void ShowMouse();
void HideMouse();
// Tests: make a mouse present and report a state.
void SetTestMouse(bool present, MouseState state);

// --- the host terminal ---
// Takes the host terminal: raw mode, mouse reporting, alternate screen; installs the
// restore on every way out (exit, signals). Returns false when stdin/stdout is no terminal.
bool Start();
// The same on other descriptors (tests: a pty).
bool StartOn(int in_fd, int out_fd);
// Gives the terminal back in its normal mode.
void Stop();
bool Started();
// Draws what changed since the last frame (also done at service points, coalesced).
void Flush();
// While held, service points do not draw (a screen swapped out for a moment must not show).
void HoldFrames(bool hold);
// Hands the terminal to another program (a shell) and takes it back, repainting fully.
void Suspend();
void Resume();
// Doorway mode: received bytes go to the host terminal as they are (an allow-list only).
void DoorwayWrite(std::string_view bytes);
// Leaving doorway mode: the terminal is set back from what doorway text may have changed
// (soft reset, attributes, cursor) and the whole screen is drawn again.
void DoorwayEnd();
// Draws the whole screen again on the host terminal (leaving doorway mode, where the remote
// wrote to the terminal itself).
void Repaint();

// Tests: back to a blank headless console (screen grey on black, whole-screen window,
// cursor at the top left, empty key queue, no mouse, mode 3).
void ResetHeadless();

}  // namespace platform::console
