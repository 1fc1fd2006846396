/*
 * Checks the bytes ScreenRenderer writes to turn one screen of character and attribute cells into
 * the next. Screen holds the cell array, Frame returns what the renderer emits for it, and
 * MiniTerminal interprets those bytes and compares what it shows with the cells. The renderer
 * remembers what it drew last, so the order of the Frame calls within a test matters: the first
 * paints the screen and later ones send differences.
 */
#include "platform/console/screen_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/console/cp860.h"

using platform::Cp860GlyphUtf8;
using platform::console::kColumns;
using platform::console::kRows;
using platform::console::kScreenBytes;
using platform::console::ScreenRenderer;

namespace {

// Indexed by PC colour number, in which bit 0 is blue, bit 1 green, bit 2 red and bit 3 bright.
// Entry 6 is the exception: its green is 0x55, not 0xAA, which makes brown.
constexpr int kVga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// ANSI numbers have red in bit 0 and blue in bit 2, the PC ones the reverse: ANSI 4, blue, is PC
// 1.
constexpr int kPcFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A small terminal of our own that understands what the renderer writes (cursor
// positioning, SGR colours, erase, cursor on/off, UTF-8 glyphs), so a test can check that
// the terminal ends up showing exactly the cell array.
struct MiniTerminal {
  int Cols = 100, Rows = 30;
  // An attribute of -1 equals no cell's, so a cell the renderer skips shows up as wrong. Both
  // vectors hold Cols * Rows entries; change the size and they have to be reassigned, as the
  // small-terminal test does.
  std::vector<std::string> Glyph = std::vector<std::string>(100 * 30, "?");
  std::vector<int> Attr = std::vector<int>(100 * 30, -1);
  int Row = 1, Col = 1;
  int Fg = -1, Bg = -1;
  bool Bold = false, Blink = false, CursorOn = true;
  int Bells = 0;

  static int Rgb(const std::vector<int>& p, std::size_t i) {
    for (int c = 0; c < 16; ++c)
      if (kVga[c][0] == p[i] && kVga[c][1] == p[i + 1] && kVga[c][2] == p[i + 2]) return c;
    ADD_FAILURE() << "colour not in the VGA palette";
    return 0;
  }

  // For 0;38;2;170;85;0;48;2;170;170;170 the 0 clears everything, 38;2 takes the next three values
  // as Fg 6, and 48;2 the last three as Bg 7, giving attribute 0x76.
  void Sgr(const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int v = p[i];
      if (v == 0) {
        Fg = Bg = -1;
        Bold = Blink = false;
      } else if (v == 1) {
        Bold = true;
      } else if (v == 5) {
        Blink = true;
      } else if (v >= 30 && v <= 37) {
        Fg = kPcFromAnsi[v - 30];
      } else if (v >= 90 && v <= 97) {
        Fg = 8 + kPcFromAnsi[v - 90];
      } else if (v >= 40 && v <= 47) {
        Bg = kPcFromAnsi[v - 40];
      } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        (v == 38 ? Fg : Bg) = Rgb(p, i + 2);
        i += 4;
      } else {
        ADD_FAILURE() << "unexpected SGR " << v;
      }
    }
  }

  // The string must end on a sequence boundary: nothing is carried over to the next call, so a
  // sequence cut by its end fails an assertion.
  void Feed(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, s.size());
        ASSERT_EQ(s[i + 1], '[');
        std::size_t j = i + 2;
        bool priv = j < s.size() && s[j] == '?';
        if (priv) ++j;
        std::vector<int> p;
        int v = 0;
        bool any = false;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) {
          if (s[j] == ';') {
            p.push_back(any ? v : 0);
            v = 0;
            any = false;
          } else {
            v = v * 10 + (s[j] - '0');
            any = true;
          }
          ++j;
        }
        // An empty parameter counts as 0, so "5;" gives {5, 0}, while a sequence without
        // parameters leaves p empty and lets H, C and m use their defaults.
        if (any || !p.empty()) p.push_back(any ? v : 0);
        ASSERT_LT(j, s.size());
        const char final = s[j];
        i = j + 1;
        if (priv) {
          ASSERT_EQ(p.size(), 1u);
          if (p[0] == 25) CursorOn = final == 'h';
          continue;
        }
        switch (final) {
          case 'H':
            Row = p.size() > 0 && p[0] ? p[0] : 1;
            Col = p.size() > 1 && p[1] ? p[1] : 1;
            break;
          case 'C': Col += p.empty() ? 1 : p[0]; break;
          case 'J':
            ASSERT_EQ(p, std::vector<int>{2});
            std::fill(Glyph.begin(), Glyph.end(), " ");
            // Erased cells take no attribute, so blanks too must be drawn before ExpectShows
            // accepts them.
            std::fill(Attr.begin(), Attr.end(), -1);
            break;
          case 'm': Sgr(p.empty() ? std::vector<int>{0} : p); break;
          default: ADD_FAILURE() << "unexpected final " << final;
        }
        continue;
      }
      if (b == '\a') {
        ++Bells;
        ++i;
        continue;
      }
      const std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      ASSERT_LE(Col, Cols);
      const int at = (Row - 1) * Cols + (Col - 1);
      Glyph[at] = s.substr(i, len);
      // With 0;1;32;44 Fg is 2 and Bg is 1: (2 | 8) | (1 << 4) = 0x1A. A default colour on either
      // side makes the whole attribute -1.
      Attr[at] = Fg < 0 || Bg < 0 ? -1 : ((Fg | (Bold ? 8 : 0)) | (Bg << 4) | (Blink ? 0x80 : 0));
      if (Col < Cols) ++Col;
      i += len;
    }
  }

  void ExpectShows(const std::uint8_t* cells) const {
    int wrong = 0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c) {
        const std::uint8_t* cell = cells + ((r - 1) * kColumns + (c - 1)) * 2;
        const int at = (r - 1) * Cols + (c - 1);
        // Counts all mismatches but reports the first four, so a badly wrong screen doesn't flood
        // the log.
        if ((Glyph[at] != Cp860GlyphUtf8(cell[0]) || Attr[at] != cell[1]) && ++wrong < 5)
          ADD_FAILURE() << "cell " << c << "," << r << " shows attr " << Attr[at] << " want " << int(cell[1]);
      }
    EXPECT_EQ(wrong, 0);
  }
};

struct Screen {
  std::uint8_t Cells[kScreenBytes];
  Screen() {
    for (int i = 0; i < kScreenBytes; i += 2) {
      Cells[i] = ' ';
      Cells[i + 1] = 0x07;
    }
  }
  void Put(int c, int r, std::uint8_t ch, std::uint8_t attr) {
    // Columns and rows count from 1 and a cell takes two bytes, character first: with 80 columns,
    // column 40 of row 12 is at (11 * 80 + 39) * 2 = 1838.
    Cells[((r - 1) * kColumns + (c - 1)) * 2] = ch;
    Cells[((r - 1) * kColumns + (c - 1)) * 2 + 1] = attr;
  }
};

std::string Frame(ScreenRenderer& r, const Screen& s, ScreenRenderer::Cursor cur = {1, 1, true}) {
  std::string out;
  r.Frame(s.Cells, cur, 0, out);
  return out;
}

TEST(ScreenRenderer, TerminalShowsTheCellArrayAfterEveryFrame) {
  // The first flag selects RGB colours; with the second false, bright foregrounds are sent as bold
  // plus 30 to 37 instead of 90 to 97.
  const ScreenRenderer::Options modes[] = {{false, true}, {true, true}, {false, false}};
  for (const auto& mode : modes) {
    ScreenRenderer r(mode);
    r.SetHostSize(100, 30);
    // One terminal lives through all 60 frames of a mode, so a cell the renderer wrongly takes for
    // unchanged stays stale and is caught.
    MiniTerminal t;
    Screen s;
    std::mt19937 rng(7);
    for (int frame = 0; frame < 60; ++frame) {
      // A mixture of scattered cells, runs and whole rows, as screens change.
      const int edits = frame % 10 == 0 ? 400 : 1 + static_cast<int>(rng() % 30);
      for (int e = 0; e < edits; ++e) {
        const int c = 1 + static_cast<int>(rng() % kColumns), row = 1 + static_cast<int>(rng() % kRows);
        const int run = 1 + static_cast<int>(rng() % 6);
        const auto attr = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0x17);
        for (int k = 0; k < run && c + k <= kColumns; ++k) s.Put(c + k, row, static_cast<std::uint8_t>(rng()), attr);
      }
      const ScreenRenderer::Cursor cur{1 + static_cast<int>(rng() % kColumns), 1 + static_cast<int>(rng() % kRows),
                                       rng() % 3 != 0};
      t.Feed(Frame(r, s, cur));
      ASSERT_NO_FATAL_FAILURE(t.ExpectShows(s.Cells)) << "frame " << frame << " truecolor " << mode.Truecolor;
      EXPECT_EQ(t.CursorOn, cur.Visible);
      // Where a hidden cursor rests after drawing doesn't matter.
      if (cur.Visible) {
        EXPECT_EQ(t.Col, cur.Column);
        EXPECT_EQ(t.Row, cur.Row);
      }
    }
  }
}

TEST(ScreenRenderer, OneCellChangeCostsAFewBytesAndNoChangeNothing) {
  for (bool truecolor : {false, true}) {
    ScreenRenderer r({truecolor, true});
    Screen s;
    Frame(r, s, {1, 1, false});
    EXPECT_EQ(Frame(r, s, {1, 1, false}), "");
    s.Put(40, 12, 'x', 0x07);  // same colours as its neighbours
    const std::string same = Frame(r, s, {1, 1, false});
    EXPECT_EQ(same, "\x1b[12;40Hx");
    s.Put(41, 12, 0xC7, 0x1E);  // new colours and a two-byte glyph
    const std::string coloured = Frame(r, s, {1, 1, false});
    // The cell follows the one just written, so no positioning is needed: the indexed colours take
    // 10 bytes, and the 8 of a cursor move would break the limit of 16.
    EXPECT_LE(coloured.size(), truecolor ? 40u : 16u) << coloured;
    EXPECT_EQ(coloured.find("\x1b[2J"), std::string::npos);
  }
}

TEST(ScreenRenderer, TruecolorUsesTheVgaPaletteAndIndexedTheSixteenColours) {
  ScreenRenderer tc({true, true});
  EXPECT_EQ(tc.AttributeSgr(0x76), "\x1b[0;38;2;170;85;0;48;2;170;170;170m");
  // 0x9E is blink (0x80), background 1 and foreground 14: yellow 255;255;85 on blue 0;0;170, then
  // 5.
  EXPECT_EQ(tc.AttributeSgr(0x9E), "\x1b[0;38;2;255;255;85;48;2;0;0;170;5m");
  ScreenRenderer ix({false, true});
  EXPECT_EQ(ix.AttributeSgr(0x71), "\x1b[0;34;47m");
  EXPECT_EQ(ix.AttributeSgr(0x1A), "\x1b[0;92;44m");
  ScreenRenderer bold({false, false});
  EXPECT_EQ(bold.AttributeSgr(0x1A), "\x1b[0;1;32;44m");
}

TEST(ScreenRenderer, SmallTerminalShowsANoticeThenTheScreenAgain) {
  ScreenRenderer r;
  Screen s;
  s.Put(1, 1, 'Q', 0x07);
  Frame(r, s);
  r.SetHostSize(79, 30);
  const std::string notice = Frame(r, s);
  EXPECT_NE(notice.find("80x25"), std::string::npos);
  EXPECT_NE(notice.find("79x30"), std::string::npos);
  EXPECT_EQ(notice.find('Q'), std::string::npos);
  s.Put(2, 1, 'B', 0x07);
  EXPECT_EQ(Frame(r, s), "");  // nothing drawn while too small
  r.SetHostSize(120, 40);
  MiniTerminal t;
  t.Cols = 120;
  t.Rows = 40;
  t.Glyph.assign(120 * 40, "?");
  t.Attr.assign(120 * 40, -1);
  // The new terminal starts out unpainted, so this passes if the whole screen is sent again, with
  // the B that was put while the notice stood.
  t.Feed(Frame(r, s));
  t.ExpectShows(s.Cells);
  EXPECT_EQ(t.Glyph[80], " ");  // beyond column 80: cleared, not drawn
}

TEST(ScreenRenderer, ForeignOutputIsLeftAloneUntilTheScreenChanges) {
  ScreenRenderer r;
  Screen s;
  Frame(r, s, {5, 5, true});
  r.HostDisturbed();
  EXPECT_EQ(Frame(r, s, {5, 5, true}), "");  // the cursor is not pulled back either
  s.Put(3, 3, 'z', 0x07);
  const std::string out = Frame(r, s, {5, 5, true});
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
}

TEST(ScreenRenderer, BellsAreRungAndRiskyGlyphsRepositionTheCursor) {
  ScreenRenderer r;
  Screen s;
  Frame(r, s, {1, 1, false});
  s.Put(10, 2, 0x01, 0x07);  // a face: some terminals draw it two cells wide
  s.Put(11, 2, 'k', 0x07);
  std::string out;
  r.Frame(s.Cells, {1, 1, false}, 2, out);
  // Two bells come first, as asked. The k is next to the face, yet gets its own position, so a
  // face drawn two cells wide cannot shift it.
  EXPECT_EQ(out, "\a\a\x1b[2;10H\xE2\x98\xBA\x1b[2;11Hk");
}

}  // namespace
