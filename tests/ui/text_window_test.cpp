/*
 * Checks the framed windows, status line, highlighted text, key codes and line editor by reading
 * characters and attributes back from a headless console. Window arguments run left, right, top,
 * bottom. EditLine and ReadKeyCode take their input from the key queue, so the tests fill the
 * queue before calling them. Several tests leave a word on row 1 first: if writing to the bottom
 * right cell scrolled the screen, that word would be gone.
 */
#include "ui/text_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "support/console_screen.h"

namespace con = platform::console;
using support::Bg;
using support::Fg;
using support::ScreenRow;

namespace {

constexpr int kExt = 256;  // Keys(): 256 + scan code is an extended key
constexpr int kLeft = kExt + 75, kRight = kExt + 77, kUp = kExt + 72, kDown = kExt + 80, kHome = kExt + 71,
              kEnd = kExt + 79, kDel = kExt + 83, kF1 = kExt + 59, kAltA = kExt + 30;
constexpr int kEnter = 13, kEsc = 27, kBackspace = 8;

class TextWindow : public support::ConsoleScreen {};

// The arguments reach beyond what is drawn. For 9, 71, 3, 23 the panel covers columns 9 to 71 - 3
// = 68 and rows 3 to 23 - 1 = 22, the frame lies one column inside it, and the text area is
// columns 9 + 4 = 13 to 71 - 5 = 66, rows 3 + 1 = 4 to 23 - 3 = 20.
TEST_F(TextWindow, FramedWindowGeometryAndColours) {
  ui::ClearDesktop();
  ui::OpenTextWindow(9, 71, 3, 23, "Ajuda");
  // Title with its two spaces from column 35, black on grey over the top edge.
  EXPECT_EQ(ScreenRow(3, 34, 42), "\xC4 Ajuda \xC4");
  EXPECT_EQ(Fg(36, 3), ui::kBlack);
  // Corners and edges, lit from the top left.
  EXPECT_EQ(con::CharAt(10, 3), 0xDA);
  EXPECT_EQ(Fg(10, 3), ui::kWhite);
  EXPECT_EQ(Fg(11, 3), ui::kWhite);
  EXPECT_EQ(con::CharAt(67, 3), 0xBF);
  EXPECT_EQ(Fg(67, 3), ui::kBlack);
  EXPECT_EQ(con::CharAt(10, 22), 0xC0);
  EXPECT_EQ(Fg(10, 22), ui::kWhite);
  EXPECT_EQ(con::CharAt(67, 22), 0xD9);
  EXPECT_EQ(Fg(67, 22), ui::kBlack);
  EXPECT_EQ(ScreenRow(22, 11, 66), std::string(56, '\xC4'));
  EXPECT_EQ(Fg(40, 22), ui::kBlack);
  for (int y = 4; y <= 21; ++y) {
    EXPECT_EQ(con::CharAt(10, y), 0xB3);
    EXPECT_EQ(Fg(10, y), ui::kWhite);
    EXPECT_EQ(con::CharAt(67, y), 0xB3);
    EXPECT_EQ(Fg(67, y), ui::kBlack);
  }
  // The grey panel covers columns 9..68, rows 3..22.
  EXPECT_EQ(Bg(9, 3), ui::kLightGrey);
  EXPECT_EQ(Bg(68, 22), ui::kLightGrey);
  EXPECT_EQ(con::CharAt(68, 10), ' ');
  // The shadow: row 23 from column 11, columns 69-70 from row 4, black blocks.
  EXPECT_EQ(ScreenRow(23, 10, 71), " " + std::string(60, '\xDB') + " ");
  // The shadow starts one row below the top of the panel, so row 3 has none.
  EXPECT_EQ(ScreenRow(3, 69, 70), "  ");
  for (int y = 4; y <= 23; ++y) EXPECT_EQ(ScreenRow(y, 69, 71), "\xDB\xDB ") << y;
  EXPECT_EQ(Fg(69, 10), ui::kBlack);
  EXPECT_EQ(Bg(71, 10), ui::kBlue);  // the desktop beyond is untouched
  // The inside is the output window, cursor at its top left, black text.
  const con::Rect w = con::Window();
  EXPECT_EQ(w.X1, 13);
  EXPECT_EQ(w.Y1, 4);
  EXPECT_EQ(w.X2, 66);
  EXPECT_EQ(w.Y2, 20);
  EXPECT_EQ(con::CursorColumn(), 13);
  EXPECT_EQ(con::CursorRow(), 4);
  // Background 7, light grey, in the high digit and foreground 0, black, in the low one.
  EXPECT_EQ(con::TextAttr(), 0x70);
}

// The menu tests expect the list at column 24, which is the left edge 20 + 4. With three items the
// text area ends on row 16 - 3 = 13, below the last item on row 11.
TEST_F(TextWindow, EmptyTitleLeavesTheTopEdgeWholeAndMenuInsideIsWhereTheMenuExpects) {
  ui::OpenTextWindow(20, 60, 4, 3 + 13, "");
  EXPECT_EQ(ScreenRow(4, 22, 55), std::string(34, '\xC4'));
  const con::Rect w = con::Window();
  EXPECT_EQ(w.X1, 24);
  EXPECT_EQ(w.X2, 55);
  EXPECT_EQ(w.Y1, 5);
  EXPECT_EQ(w.Y2, 3 + 10);
}

TEST_F(TextWindow, StatusLineFillsRowTwentyFiveWithoutScrolling) {
  con::WriteText("top");
  ui::ShowStatusLine("Pressione F1 para ajuda");
  EXPECT_EQ(ScreenRow(1, 1, 3), "top");
  // 28 blanks, 23 characters and 29 blanks make the full 80 columns, including the corner cell.
  EXPECT_EQ(ScreenRow(25), std::string(28, ' ') + "Pressione F1 para ajuda" + std::string(29, ' '));
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(con::AttrAt(x, 25), 0x71) << x;
}

TEST_F(TextWindow, PutLastCellDoesNotScroll) {
  con::WriteText("keep");
  ui::PutLastCell('Z');
  EXPECT_EQ(con::CharAt(80, 25), 'Z');
  EXPECT_EQ(ScreenRow(1, 1, 4), "keep");
}

// Each @ switches between light green and black and is not printed itself. A text with an odd
// number of them leaves the colour on for whatever is written next, as after the C.
TEST_F(TextWindow, HighlightTogglesAndIsNotRestored) {
  con::SetTextAttr(0x70);
  ui::WriteHighlighted("@A@B");
  EXPECT_EQ(ScreenRow(1, 1, 2), "AB");
  EXPECT_EQ(Fg(1, 1), ui::kLightGreen);
  EXPECT_EQ(Fg(2, 1), ui::kBlack);
  ui::WriteHighlighted("@C");
  EXPECT_EQ(Fg(3, 1), ui::kLightGreen);
  EXPECT_EQ(con::TextAttr() & 0x0F, ui::kLightGreen);
}

// The accented letters keep their case: the c with cedilla and the a with tilde stay small between
// capitals.
TEST_F(TextWindow, UpperCaseChangesOnlyAsciiLetters) { EXPECT_EQ(ui::UpperCaseText("ação x1"_cp), "AçãO X1"_cp); }

// An extended key becomes its scan code plus 128, kept to one byte: Up is 72 + 128 = 200, F1 is
// 187, and 140 + 128 = 268 wraps to 12. A plain character passes unchanged, so E7h, 231, cannot be
// told from an extended key with scan code 103.
TEST_F(TextWindow, ReadKeyCodeFoldsExtendedKeys) {
  Keys({'a', kUp, kF1, kExt + 140, 0xE7});
  EXPECT_EQ(ui::ReadKeyCode(), 'a');
  EXPECT_EQ(ui::ReadKeyCode(), 200);
  EXPECT_EQ(ui::ReadKeyCode(), 187);
  EXPECT_EQ(ui::ReadKeyCode(), (140 + 128) & 0xFF);
  EXPECT_EQ(ui::ReadKeyCode(), 0xE7);
}

TEST_F(TextWindow, MoveCursorByIsRelative) {
  con::GotoXY(10, 5);
  ui::MoveCursorBy(-3, 2);
  EXPECT_EQ(con::WhereX(), 7);
  EXPECT_EQ(con::WhereY(), 7);
}

// Result is the text without padding, while Field covers all Width cells, blanks included.
struct EditCase {
  const char* Name;
  std::string Initial;
  int Width;
  std::vector<int> Keys;
  std::string Result;
  std::string Field;  // what the field shows afterwards
};

TEST_F(TextWindow, EditLineKeyTable) {
  // Typing replaces the character under the cursor and does not insert. End on an empty text goes
  // to cell 2, so z leaves a space before it. In the cut case the text becomes 0123456789 with the
  // cursor after the 9; two Backspaces remove 9 and 8, and x makes 01234567x. Codes from 187 up
  // are dropped because F1 and the cursor keys fold into that range, which costs typed characters
  // such as E7h.
  const EditCase cases[] = {
      {"overtype at p=1", "abc", 10, {'x', kEnter}, "xbc", "xbc       "},
      {"Esc keeps the edit", "abc", 10, {'Z', kEsc}, "Zbc", "Zbc       "},
      {"End after an empty text is the second cell", "", 5, {kEnd, 'z', kEnter}, " z", " z   "},
      {"End goes after the initial text", "abc", 10, {kEnd, 'd', kHome, 'X', kEnter}, "Xbcd", "Xbcd      "},
      {"last cell: stored, then ignored; Right and Del do nothing",
       "abcde",
       5,
       {kEnd, kLeft, 'X', 'Y', kRight, kDel, kEnter},
       "abcdX",
       "abcdX"},
      {"backspace", "", 10, {'a', 'b', kBackspace, kEnter}, "a", "a         "},
      {"backspace at p=1 does nothing", "abc", 5, {kBackspace, kEnter}, "abc", "abc  "},
      {"Del pulls the rest left", "abcdef", 10, {kRight, kDel, kEnter}, "acdef", "acdef     "},
      {"Left stops at the first cell", "ab", 4, {kLeft, kLeft, 'q', kEnter}, "qb", "qb  "},
      {"Alt-A (158) is stored, F1 and cursor keys are not", "", 4, {kAltA, kF1, kUp, kDown, kEnter}, "\x9e", "\x9e   "},
      {"codes 187 and above are ignored", "", 3, {0xE7, 'k', kEnter}, "k", "k  "},
      {"initial text longer than the field is cut, End stays in it",
       "0123456789ABCDEF",
       10,
       {kEnd, kBackspace, kBackspace, 'x', kEnter},
       "01234567x",
       "01234567x "},
  };
  for (const auto& c : cases) {
    con::ResetHeadless();
    // A window away from the corner shows that the field starts at the window's cursor: column 5 +
    // 3 - 1 = 7, row 3 + 2 - 1 = 4.
    con::SetWindow(5, 3, 40, 6);
    con::GotoXY(3, 2);  // the field starts at screen column 7, row 4
    for (int k : c.Keys) Keys({k});
    EXPECT_EQ(ui::EditLine(c.Initial, c.Width), c.Result) << c.Name;
    EXPECT_EQ(ScreenRow(4, 7, 6 + c.Width), c.Field) << c.Name;
    // The first cell after the field must keep both its blank and its old colour, even when the
    // text fills the field.
    EXPECT_EQ(con::CharAt(7 + c.Width, 4), ' ') << c.Name << ": wrote past the field";
    EXPECT_EQ(con::AttrAt(7 + c.Width, 4), 0x07) << c.Name << ": wrote past the field";
    EXPECT_EQ(con::AttrAt(7, 4), 0x1F) << c.Name;  // white on blue
    EXPECT_EQ(con::TextAttr(), 0x70) << c.Name;    // black on grey afterwards
    EXPECT_EQ(con::QueuedKeys(), 0) << c.Name;
  }
}

// Spaces stay visible as spaces; other characters become asterisks. The Del case shows the mask
// being redrawn as the text shifts left.
TEST_F(TextWindow, EditLineMaskedShowsAsterisksAndReturnsTheText) {
  con::GotoXY(1, 1);
  Keys({kEnd, 'Z', kEnter});
  EXPECT_EQ(ui::EditLine("ab c", 6, true), "ab cZ");
  EXPECT_EQ(ScreenRow(1, 1, 7), "** **  ");
  con::GotoXY(1, 2);
  Keys({kDel, kEnter});
  EXPECT_EQ(ui::EditLine("x yz", 6, true), " yz");
  EXPECT_EQ(ScreenRow(2, 1, 6), " **   ");
}

TEST_F(TextWindow, EditLineInTheBottomRightCornerNeverScrolls) {
  con::WriteText("keep");
  con::GotoXY(76, 25);
  // The field is columns 76 to 80, so the sixth digit has no cell and is dropped.
  Keys({'1', '2', '3', '4', '5', '6', kEnter});
  EXPECT_EQ(ui::EditLine("", 5), "12345");
  EXPECT_EQ(ScreenRow(25, 76, 80), "12345");
  EXPECT_EQ(ScreenRow(1, 1, 4), "keep");
}

// 207 is End's scan code 79 + 128, the same value a real End key gives, so a reader cannot tell
// the two apart.
TEST_F(TextWindow, PushKeyIsReadNext) {
  ui::PushKey(207);  // End as a character code, as the upload dialogue pushes it
  EXPECT_EQ(ui::ReadKeyCode(), 207);
}

}  // namespace
