// The screen routines every screen of the program is built from: the blue desktop, the
// framed window with shadow and centred title, the help line on row 25, text with @
// highlights, the one-line input field and a few key and cursor helpers. They work on the
// console's 80x25 cell array and keep no state between calls. Texts are code page 860.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// Colour numbers the screens use.
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kLightGrey = 7;
inline constexpr int kLightGreen = 10;
inline constexpr int kWhite = 15;

// Codes ReadKeyCode gives for extended keys (scan code + 128).
inline constexpr std::uint8_t kKeyF1 = 187;
inline constexpr std::uint8_t kKeyHome = 199;
inline constexpr std::uint8_t kKeyUp = 200;
inline constexpr std::uint8_t kKeyPgUp = 201;
inline constexpr std::uint8_t kKeyLeft = 203;
inline constexpr std::uint8_t kKeyRight = 205;
inline constexpr std::uint8_t kKeyEnd = 207;
inline constexpr std::uint8_t kKeyDown = 208;
inline constexpr std::uint8_t kKeyPgDn = 209;
inline constexpr std::uint8_t kKeyDel = 211;

// Output window := whole screen, black on blue, cleared.
void ClearDesktop();
// White on black; clears the current output window.
void ClearWindowBlack();
// The framed window over columns x1..x2-1 and rows y1..y2 (screen coordinates), with the
// shadow two columns right and one row down; its inside becomes the output window.
void OpenTextWindow(int x1, int x2, int y1, int y2, std::string_view title);
// Writes c in column 80 of row 25 without scrolling.
void PutLastCell(std::uint8_t c);
// Row 25 with the text (at most 77 characters) centred, blue on light grey.
void ShowStatusLine(std::string_view text);
// Writes the text; each @ toggles between light green and black and is not shown.
void WriteHighlighted(std::string_view text);
// a-z to A-Z; every other byte (accented letters too) unchanged.
std::string UpperCaseText(std::string_view text);
void MoveCursorBy(int dx, int dy);
// One key: a character code, or an extended key's scan code + 128 (8 bits).
std::uint8_t ReadKeyCode();
// The overtype input field of `width` (1-255) cells at the cursor. Enter and Esc both end
// it with the edited text, trailing blanks removed. Masked: non-blank cells show '*'.
std::string EditLine(std::string_view initial, int width, bool masked = false);
// The next key read returns c (character code c, scan code 0).
void PushKey(std::uint8_t c);

}  // namespace ui
