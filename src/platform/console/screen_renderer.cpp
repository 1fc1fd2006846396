/*
 * Computes the escape sequences that take a host terminal from the last drawn screen to the new
 * one. Frame compares the cells with shadow_, its copy of what it last wrote, and sends the
 * differing ones through MoveTo (cursor), SetAttr (colours) and the CP860 glyph lookup. The term_
 * fields remember the terminal's cursor and colours so that both helpers can send short relative
 * changes; -1 makes them send a complete one. Clearing valid_, as Invalidate does, leads to a full
 * repaint.
 */
#include "platform/console/screen_renderer.h"

#include <algorithm>
#include <cstring>

#include "platform/console/cp860.h"

namespace platform::console {
namespace {

// PC colour number -> ANSI colour number (the PC counts blue as 1, ANSI as 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA text palette.
constexpr std::uint8_t kVga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Glyphs of the control bytes (faces, suits, arrows) are drawn double width by some
// terminals; after one the cursor position is not trusted.
bool UncertainWidth(std::uint8_t c) { return (c >= 0x01 && c < 0x20) || c == 0x7F; }

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// Appends one colour group without the leading ESC [ or the final m, so that callers can join
// groups: selector 38 with colour 1 gives "38;2;0;0;170".
void AppendRgb(std::string& out, int selector, int colour) {
  AppendNumber(out, selector);
  out += ";2;";
  AppendNumber(out, kVga[colour][0]);
  out += ';';
  AppendNumber(out, kVga[colour][1]);
  out += ';';
  AppendNumber(out, kVga[colour][2]);
}

}  // namespace

ScreenRenderer::ScreenRenderer() : ScreenRenderer(Options{}) {}
ScreenRenderer::ScreenRenderer(Options options) : opt_(options) { std::memset(shadow_, 0, sizeof shadow_); }

void ScreenRenderer::SetOptions(Options options) {
  opt_ = options;
  Invalidate();
}

void ScreenRenderer::SetHostSize(int columns, int rows) {
  if (columns == host_cols_ && rows == host_rows_) return;
  host_cols_ = columns;
  host_rows_ = rows;
  Invalidate();
}

void ScreenRenderer::Invalidate() {
  valid_ = false;
  disturbed_ = false;  // a full repaint does not wait for the screen to change
  notice_shown_ = false;
  term_col_ = term_row_ = term_attr_ = term_cursor_visible_ = -1;
}

// Unlike Invalidate, this keeps valid_ and shadow_ meaningful: Frame compares against shadow_ to
// notice that the program has drawn again.
void ScreenRenderer::HostDisturbed() {
  disturbed_ = true;
  term_col_ = term_row_ = term_attr_ = -1;
}

// The leading 0 makes the result independent of earlier colours. Attribute 0x9E (blinking yellow
// on blue) gives ESC[0;93;44;5m with Bright and ESC[0;1;33;44;5m without it.
std::string ScreenRenderer::AttributeSgr(std::uint8_t attr) const {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string s = "\x1b[0;";
  if (opt_.Truecolor) {
    AppendRgb(s, 38, fg);
    s += ';';
    AppendRgb(s, 48, bg);
  } else {
    if (fg >= 8 && !opt_.Bright) s += "1;";
    AppendNumber(s, (fg >= 8 && opt_.Bright ? 90 : 30) + kAnsi[fg & 7]);
    s += ';';
    AppendNumber(s, 40 + kAnsi[bg]);
  }
  if (attr & 0x80) s += ";5";
  s += 'm';
  return s;
}

// Sends only what differs from term_attr_: with Bright, going from 0x07 to 0x1F writes ESC[97;44m,
// and from 0x07 to 0x17 just ESC[44m.
void ScreenRenderer::SetAttr(std::uint8_t attr, std::string& out) {
  if (term_attr_ == attr) return;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool blink = (attr & 0x80) != 0;
  const int old = term_attr_;
  // A reset is needed to switch blink (or bold, for bright without SGR 90-97) off.
  const bool reset = old < 0 || ((old & 0x80) && !blink) || (!opt_.Bright && (old & 0x08) && fg < 8);
  term_attr_ = attr;
  if (reset) {
    out += AttributeSgr(attr);
    return;
  }
  // At least one group follows, because the attributes differ and switching blink off took the
  // reset path. An empty ESC[m would reset the colours.
  out += "\x1b[";
  bool first = true;
  auto sep = [&] {
    if (!first) out += ';';
    first = false;
  };
  if ((old & 0x0F) != fg) {
    sep();
    if (opt_.Truecolor) {
      AppendRgb(out, 38, fg);
    } else {
      if (fg >= 8 && !opt_.Bright) out += "1;";
      AppendNumber(out, (fg >= 8 && opt_.Bright ? 90 : 30) + kAnsi[fg & 7]);
    }
  }
  if (((old >> 4) & 0x07) != bg) {
    sep();
    if (opt_.Truecolor)
      AppendRgb(out, 48, bg);
    else
      AppendNumber(out, 40 + kAnsi[bg]);
  }
  if (blink && !(old & 0x80)) {
    sep();
    out += '5';
  }
  out += 'm';
}

// Takes 1-based coordinates and picks between rewriting the gap, a relative jump and an absolute
// position. The cells are needed only for rewriting.
void ScreenRenderer::MoveTo(int column, int row, const std::uint8_t* cells, std::string& out) {
  if (term_row_ == row && term_col_ == column) return;
  if (term_row_ == row && term_col_ > 0 && column > term_col_) {
    const int gap = column - term_col_;
    // A short run of unchanged cells in the current colours is cheaper to write again
    // than to jump over.
    bool fill = gap <= 3;
    // An unknown colour (-1) equals no attribute byte, so it rules out filling. Glyphs of
    // uncertain width do too, since the column after them could not be relied on.
    for (int x = term_col_; fill && x < column; ++x) {
      const std::uint8_t* c = cells + ((row - 1) * kColumns + (x - 1)) * 2;
      fill = c[1] == term_attr_ && !UncertainWidth(c[0]);
    }
    if (fill) {
      for (int x = term_col_; x < column; ++x) out += Cp860GlyphUtf8(cells[((row - 1) * kColumns + (x - 1)) * 2]);
    } else {
      out += "\x1b[";
      if (gap > 1) AppendNumber(out, gap);
      out += 'C';
    }
  } else {
    // Omitted numbers default to 1: the top left corner is ESC[H, row 5 column 1 is ESC[5H, and
    // row 1 column 10 is ESC[1;10H.
    out += "\x1b[";
    if (row != 1 || column != 1) AppendNumber(out, row);
    if (column != 1) {
      out += ';';
      AppendNumber(out, column);
    }
    out += 'H';
  }
  term_col_ = column;
  term_row_ = row;
}

void ScreenRenderer::ShowTooSmall(std::string& out) {
  out += "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
  const std::string lines[] = {
      "O Vorlink precisa de um terminal",
      "de 80x25; este tem " + std::to_string(host_cols_) + "x" + std::to_string(host_rows_) + ".",
      "Aumente a janela.",
  };
  // Cutting by bytes equals cutting by columns here because the texts are plain ASCII. Rows the
  // terminal does not have are left out.
  for (int i = 0; i < 3 && i < host_rows_; ++i) {
    out += "\x1b[";
    AppendNumber(out, i + 1);
    out += 'H';
    out += lines[i].substr(0, static_cast<std::size_t>(std::max(host_cols_, 0)));
  }
  notice_shown_ = true;
  notice_cols_ = host_cols_;
  notice_rows_ = host_rows_;
  // The notice has replaced the screen, so shadow_ no longer describes the terminal.
  valid_ = false;
  term_col_ = term_row_ = term_attr_ = -1;
  term_cursor_visible_ = 0;
}

void ScreenRenderer::Frame(const std::uint8_t* cells, Cursor cursor, int bells, std::string& out) {
  // Bells come before the size check, so they ring even while the notice is up; more than three in
  // one frame are dropped.
  if (bells > 0) out.append(static_cast<std::size_t>(std::min(bells, 3)), '\a');
  if (HostTooSmall()) {
    // The notice is written once per host size, not on each frame.
    if (!notice_shown_ || notice_cols_ != host_cols_ || notice_rows_ != host_rows_) ShowTooSmall(out);
    return;
  }
  if (notice_shown_) Invalidate();

  bool full = !valid_;
  if (disturbed_) {
    // Foreign text stays until the program draws again; then the screen comes back whole.
    if (std::memcmp(cells, shadow_, sizeof shadow_) == 0) return;
    full = true;
  }
  // After the clear the cursor is at home, while term_attr_ stays unknown so that the first cell
  // sends its complete colours. shadow_ needs no clearing: with full set, the loop bypasses the
  // comparisons and rewrites it entirely.
  if (full) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    term_col_ = term_row_ = 1;
    term_attr_ = -1;
    disturbed_ = false;
    valid_ = true;
  }

  for (int row = 1; row <= kRows; ++row) {
    const std::uint8_t* line = cells + (row - 1) * kColumns * 2;
    std::uint8_t* shadow = shadow_ + (row - 1) * kColumns * 2;
    if (!full && std::memcmp(line, shadow, kColumns * 2) == 0) continue;
    for (int col = 1; col <= kColumns; ++col) {
      const std::uint8_t ch = line[(col - 1) * 2];
      const std::uint8_t attr = line[(col - 1) * 2 + 1];
      if (!full && shadow[(col - 1) * 2] == ch && shadow[(col - 1) * 2 + 1] == attr) continue;
      // MoveTo goes first because it may rewrite gap cells in the colours still active from the
      // previous cell.
      MoveTo(col, row, cells, out);
      SetAttr(attr, out);
      out += Cp860GlyphUtf8(ch);
      shadow[(col - 1) * 2] = ch;
      shadow[(col - 1) * 2 + 1] = attr;
      // Past the last column the terminal holds the cursor in its margin: position unknown.
      term_col_ = (col == kColumns || UncertainWidth(ch)) ? -1 : col + 1;
    }
  }

  // A cursor outside the 80x25 area is treated as hidden.
  const bool on_screen = cursor.Column >= 1 && cursor.Column <= kColumns && cursor.Row >= 1 && cursor.Row <= kRows;
  if (cursor.Visible && on_screen) {
    MoveTo(cursor.Column, cursor.Row, cells, out);
    if (term_cursor_visible_ != 1) out += "\x1b[?25h";
    term_cursor_visible_ = 1;
  } else if (term_cursor_visible_ != 0) {
    out += "\x1b[?25l";
    term_cursor_visible_ = 0;
  }
}

}  // namespace platform::console
