// The ANSI emulator: turns received characters into screen output through the console,
// understanding the small set of ECMA-48 sequences that BBS colour screens use (cursor
// movement and position, clearing, colours, save/restore, the position request), and
// feeding the capture log with what it shows.
//
// Its state is program-wide and survives between terminal calls, as the remote side may
// split a sequence across them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/line/io_settings.h"

namespace term {

// Where the emulator is in a sequence.
enum : std::uint8_t { kAnsiNormal = 0, kAnsiEscape = 1, kAnsiControl = 2 };

// At most this many parameter characters are kept; further ones are ignored so that an
// endless parameter string from the line cannot grow without bound.
inline constexpr std::size_t kAnsiParamsMax = 255;
// Parameters saturate here before any cursor arithmetic.
inline constexpr int kAnsiParamMax = 65535;

// The parameter characters (digits and ";") collected since ESC "[", at most 255.
class AnsiParamText {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  char operator[](std::size_t i) const { return chars_[i]; }
  std::string_view view() const { return {chars_.data(), size_}; }
  void clear() { size_ = 0; }
  // Beyond the capacity further characters are ignored.
  void push_back(char c) {
    if (size_ < kAnsiParamsMax) chars_[size_++] = c;
  }
  // Removes the first n characters.
  void erase_front(std::size_t n);
  AnsiParamText& operator=(std::string_view text);

 private:
  std::array<char, kAnsiParamsMax> chars_{};
  std::size_t size_ = 0;
};

extern std::uint8_t AnsiState;
extern AnsiParamText AnsiParams;
extern std::uint8_t SavedColumn;
extern std::uint8_t SavedRow;
// Set by ESC [ ... n; the terminal loop sends the answer and clears it.
extern bool CursorReportPending;

// Processes one received character, with the emulator of the profile in force.
void AnsiWrite(std::uint8_t c);
// The program's own emulator (vorlink) unless ansi-bbs is chosen.
void SetAnsiProfile(platform::io::Emulation profile);
platform::io::Emulation AnsiProfile();
// Takes the next number from the front of AnsiParams (see the .cpp for the exact rule).
int NextParam();
// Back to the state of a fresh program, the profile and the scrollback too (tests).
void ResetAnsiEmulator();

}  // namespace term
