#include "term/ansi_emulator.h"

#include <array>

#include "platform/console/console.h"
#include "term/ansi_bbs_emulator.h"
#include "term/capture_log.h"
#include "term/scrollback.h"

namespace term {

namespace con = platform::console;

std::uint8_t AnsiState = kAnsiNormal;
AnsiParamText AnsiParams;
std::uint8_t SavedColumn = 0;
std::uint8_t SavedRow = 0;
bool CursorReportPending = false;

namespace {

platform::io::Emulation profile = platform::io::Emulation::kVorlink;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kFormFeed = 0x0C;

// ANSI colour order (black red green yellow blue magenta cyan white) to the PC's.
constexpr std::array<std::uint8_t, 8> kConsoleColour = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsConsoleControl(std::uint8_t c) { return c == '\r' || c == '\n' || c == '\b' || c == 0x07; }

void Reset() {
  AnsiState = kAnsiNormal;
  AnsiParams.clear();
}

// The cursor commands count a missing or zero parameter as one.
int NextCount() {
  int n = NextParam();
  return n == 0 ? 1 : n;
}

void SetColours() {
  if (AnsiParams.empty()) AnsiParams = "0";
  std::uint8_t attr = con::TextAttr();
  while (!AnsiParams.empty()) {
    int n = NextParam();
    if (n == 0) {
      attr = 0x07;
    } else if (n == 1) {
      attr |= 0x08;
    } else if (n == 5) {
      attr |= 0x80;
    } else if (n == 7) {
      // Reverse video drops the intensity and keeps the blink.
      std::uint8_t fg = attr & 0x07;
      std::uint8_t bg = (attr >> 4) & 0x07;
      attr = static_cast<std::uint8_t>((attr & 0x80) | (fg << 4) | bg);
    } else if (n >= 30 && n <= 37) {
      attr = static_cast<std::uint8_t>((attr & ~0x07) | kConsoleColour[n - 30]);
    } else if (n >= 40 && n <= 47) {
      attr = static_cast<std::uint8_t>((attr & ~0x70) | (kConsoleColour[n - 40] << 4));
    }
  }
  con::SetTextAttr(attr);
}

void ControlSequence(std::uint8_t c) {
  if ((c >= '0' && c <= '9') || c == ';') {
    AnsiParams.push_back(static_cast<char>(c));
    return;
  }
  switch (c) {
    case 'H':
    case 'f': {
      int row = NextCount();
      int column = NextCount();
      if (row > con::kRows) row = con::kRows;
      if (column > con::kColumns) column = con::kColumns;
      con::GotoXY(column, row);
      break;
    }
    case 'A': {
      int row = con::WhereY() - NextCount();
      con::GotoXY(con::WhereX(), row < 1 ? 1 : row);
      break;
    }
    case 'B': {
      int row = con::WhereY() + NextCount();
      con::GotoXY(con::WhereX(), row > con::kRows ? con::kRows : row);
      break;
    }
    case 'C': {
      int column = con::WhereX() + NextCount();
      con::GotoXY(column > con::kColumns ? con::kColumns : column, con::WhereY());
      break;
    }
    case 'D': {
      int column = con::WhereX() - NextCount();
      con::GotoXY(column < 1 ? 1 : column, con::WhereY());
      break;
    }
    case 'J': con::ClearWindow(); break;
    case 'K': con::ClearToLineEnd(); break;
    case 'm': SetColours(); break;
    case 'n': CursorReportPending = true; break;
    case 's':
      SavedColumn = static_cast<std::uint8_t>(con::WhereX());
      SavedRow = static_cast<std::uint8_t>(con::WhereY());
      break;
    case 'u': con::GotoXY(SavedColumn, SavedRow); break;
    default:  // anything else ends the sequence and is dropped, "?" included
      break;
  }
  Reset();
}

void Show(std::uint8_t c) {
  switch (c) {
    case kEsc: AnsiState = kAnsiEscape; return;
    case kTab: {
      int target = (con::WhereX() / 8 + 1) * 8;
      con::GotoXY(target, con::WhereY());  // beyond the window: ignored
      return;
    }
    case kFormFeed: con::ClearWindow(); return;
    default: break;
  }
  // The bottom-right cell takes a character without the screen scrolling up, so a full
  // 80x25 picture stays whole; the cursor stays in that cell. Carriage return, line feed,
  // backspace and bell keep their meaning there.
  if (con::WhereX() == con::kColumns && con::WhereY() == con::kRows && !IsConsoleControl(c))
    con::PutCell(con::kColumns, con::kRows, c, con::TextAttr());
  else
    con::WriteChar(c);
  LogChar(c);
}

}  // namespace

void AnsiParamText::erase_front(std::size_t n) {
  if (n >= size_) {
    size_ = 0;
    return;
  }
  for (std::size_t i = n; i < size_; ++i) chars_[i - n] = chars_[i];
  size_ -= n;
}

AnsiParamText& AnsiParamText::operator=(std::string_view text) {
  size_ = 0;
  for (char c : text) push_back(c);
  return *this;
}

int NextParam() {
  // The leading digits are the number; they go together with the character after them
  // (the ";"), so "5;10" gives 5, then 10, then 0 for ever. Saturating keeps a long run of
  // digits from overflowing.
  std::size_t i = 0;
  int value = 0;
  while (i < AnsiParams.size() && AnsiParams[i] >= '0' && AnsiParams[i] <= '9') {
    value = value * 10 + (AnsiParams[i] - '0');
    if (value > kAnsiParamMax) value = kAnsiParamMax;
    ++i;
  }
  AnsiParams.erase_front(i < AnsiParams.size() ? i + 1 : i);
  return value;
}

void SetAnsiProfile(platform::io::Emulation p) { profile = p; }
platform::io::Emulation AnsiProfile() { return profile; }

void AnsiWrite(std::uint8_t c) {
  if (profile == platform::io::Emulation::kAnsiBbs) {
    AnsiBbsWrite(c);
    return;
  }
  switch (AnsiState) {
    case kAnsiNormal: Show(c); break;
    case kAnsiEscape:
      if (c == '[') {
        AnsiState = kAnsiControl;
        AnsiParams.clear();
      } else {
        AnsiState = kAnsiNormal;  // anything but "[" after ESC is dropped
      }
      break;
    default: ControlSequence(c); break;
  }
}

void ResetAnsiEmulator() {
  Reset();
  SavedColumn = 0;
  SavedRow = 0;
  CursorReportPending = false;
  profile = platform::io::Emulation::kVorlink;
  ResetAnsiBbsEmulator();
  TerminalScrollback().Clear();
}

}  // namespace term
