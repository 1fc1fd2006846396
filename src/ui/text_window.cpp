#include "ui/text_window.h"

#include <algorithm>

#include "platform/console/console.h"

namespace con = platform::console;

namespace ui {
namespace {

constexpr std::uint8_t kHorizontal = 0xC4;
constexpr std::uint8_t kVertical = 0xB3;
constexpr std::uint8_t kTopLeft = 0xDA;
constexpr std::uint8_t kTopRight = 0xBF;
constexpr std::uint8_t kBottomLeft = 0xC0;
constexpr std::uint8_t kBottomRight = 0xD9;
constexpr std::uint8_t kShadow = 0xDB;

void PutAt(int x, int y, std::uint8_t c) {
  con::GotoXY(x, y);
  con::WriteChar(c);
}

void WholeScreen() { con::SetWindow(1, 1, con::kColumns, con::kRows); }

}  // namespace

void ClearDesktop() {
  WholeScreen();
  con::SetBackground(kBlue);
  con::SetForeground(kBlack);
  con::ClearWindow();
}

void ClearWindowBlack() {
  con::SetForeground(kWhite);
  con::SetBackground(kBlack);
  con::ClearWindow();
}

void OpenTextWindow(int x1, int x2, int y1, int y2, std::string_view title) {
  // The grey panel.
  WholeScreen();
  con::SetBackground(kLightGrey);
  con::SetWindow(x1, y1, x2 - 3, y2 - 1);
  con::ClearWindow();
  WholeScreen();

  // The shadow: the panel moved two columns right and one row down, in solid black blocks.
  con::SetForeground(kBlack);
  for (int x = x1 + 2; x <= x2 - 2; ++x) PutAt(x, y2, kShadow);
  for (int y = y1 + 1; y <= y2; ++y) {
    PutAt(x2 - 2, y, kShadow);
    PutAt(x2 - 1, y, kShadow);
  }

  // The frame, lit from the top left: top and left edges white, bottom and right black.
  con::SetForeground(kWhite);
  for (int x = x1 + 1; x <= x2 - 4; ++x) PutAt(x, y1, kHorizontal);
  con::SetForeground(kBlack);
  for (int x = x1 + 1; x <= x2 - 4; ++x) PutAt(x, y2 - 1, kHorizontal);
  for (int y = y1 + 1; y <= y2 - 2; ++y) {
    con::SetForeground(kWhite);
    PutAt(x1 + 1, y, kVertical);
    con::SetForeground(kBlack);
    PutAt(x2 - 4, y, kVertical);
  }
  con::SetForeground(kWhite);
  PutAt(x1 + 1, y1, kTopLeft);
  PutAt(x1 + 1, y2 - 1, kBottomLeft);
  con::SetForeground(kBlack);
  PutAt(x2 - 4, y1, kTopRight);
  PutAt(x2 - 4, y2 - 1, kBottomRight);

  if (!title.empty()) {
    const int len = static_cast<int>(title.size());
    con::GotoXY(x1 - 1 + (x2 - x1 - 2 - len) / 2, y1);  // C++ division truncates toward zero
    con::WriteChar(' ');
    con::WriteText(title);
    con::WriteChar(' ');
  }

  con::SetWindow(x1 + 4, y1 + 1, x2 - 5, y2 - 3);
  con::SetForeground(kBlack);
}

void PutLastCell(std::uint8_t c) {
  // Written straight into the cell: a write through the window would wrap and scroll.
  con::PutCell(con::kColumns, con::kRows, c, con::TextAttr());
  const con::Rect w = con::Window();
  con::GotoXY(con::kColumns - w.X1 + 1, con::kRows - w.Y1 + 1);
}

void ShowStatusLine(std::string_view text) {
  con::GotoXY(1, 25);
  con::SetForeground(kBlue);
  con::SetBackground(kLightGrey);
  const std::size_t lead = text.size() < 80 ? (80 - text.size()) / 2 : 0;
  std::string line(lead, ' ');
  line.append(text);
  do line.push_back(' ');
  while (line.size() < 79);
  line.resize(79);  // a longer text would wrap onto row 26, that is scroll the screen
  con::WriteText(line);
  PutLastCell(' ');
}

void WriteHighlighted(std::string_view text) {
  bool on = false;
  for (char c : text) {
    if (c == '@') {
      on = !on;
      con::SetForeground(on ? kLightGreen : kBlack);
    } else {
      con::WriteChar(static_cast<std::uint8_t>(c));
    }
  }
}

std::string UpperCaseText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void MoveCursorBy(int dx, int dy) { con::GotoXY(con::WhereX() + dx, con::WhereY() + dy); }

std::uint8_t ReadKeyCode() {
  const std::uint8_t c = con::ReadKey();
  if (c != 0) return c;
  return static_cast<std::uint8_t>(con::ReadKey() + 128);
}

std::string EditLine(std::string_view initial, int width, bool masked) {
  width = std::clamp(width, 1, 255);
  const con::Rect w = con::Window();
  const int x0 = con::WhereX();
  const int y0 = con::WhereY();
  // Cells are placed directly, so the field never wraps or scrolls and nothing lands
  // outside its own width cells.
  const int ax0 = w.X1 + x0 - 1;
  const int ay0 = w.Y1 + y0 - 1;

  std::string buf(initial.substr(0, static_cast<std::size_t>(width)));
  buf.resize(static_cast<std::size_t>(width), ' ');
  // The position after the initial text, kept inside the field even when the initial
  // text was longer than the field (it has been cut to the width).
  const int l0 = initial.empty() ? 1 : std::min(static_cast<int>(initial.size()), width);

  con::SetForeground(kWhite);
  con::SetBackground(kBlue);
  const std::uint8_t attr = con::TextAttr();
  auto draw = [&](int p) {  // cell p (1-based) of the field
    const auto c = static_cast<std::uint8_t>(buf[static_cast<std::size_t>(p - 1)]);
    con::PutCell(ax0 + p - 1, ay0, masked && c != ' ' ? '*' : c, attr);
  };
  auto draw_all = [&] {
    for (int i = 1; i <= width; ++i) draw(i);
  };
  draw_all();

  int p = 1;
  for (;;) {
    con::GotoXY(x0 + p - 1, y0);
    const std::uint8_t code = ReadKeyCode();
    if (code == 13 || code == 27) break;
    switch (code) {
      case kKeyLeft:
        if (p > 1) --p;
        break;
      case kKeyRight:
        if (p < width) ++p;
        break;
      case kKeyUp:
      case kKeyDown: break;
      case kKeyHome: p = 1; break;
      case kKeyEnd: p = l0 + 1; break;
      case kKeyDel:
        if (p < width) {
          buf.erase(static_cast<std::size_t>(p - 1), 1);
          buf.push_back(' ');
          draw_all();
        }
        break;
      case 8:
        if (p > 1) {
          --p;
          buf[static_cast<std::size_t>(p - 1)] = ' ';
          draw(p);
        }
        break;
      default:
        if (code >= 32 && code <= 186 && p <= width) {
          buf[static_cast<std::size_t>(p - 1)] = static_cast<char>(code);
          draw(p);
          ++p;
        }
        break;
    }
  }

  while (!buf.empty() && buf.back() == ' ') buf.pop_back();
  con::SetForeground(kBlack);
  con::SetBackground(kLightGrey);
  return buf;
}

void PushKey(std::uint8_t c) { con::PushKey(c, 0); }

}  // namespace ui
