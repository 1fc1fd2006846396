/*
 * Feeds byte strings through the emulator one byte at a time and reads back the console cells,
 * cursor, attribute and parser state. Emulator, console and capture log are state shared by the
 * whole process, so the tests that draw begin with FreshScreen, which puts all three back to a
 * known start. The log tests open a log, feed bytes, close it and only then compare the file. The
 * last test goes one stage further and scans the renderer's output for stray control bytes.
 */
#include "term/ansi_emulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/screen_renderer.h"
#include "term/capture_log.h"

namespace con = platform::console;
using term::AnsiWrite;

namespace {

// Nothing marks the end of a string for the emulator, so one sequence may be split over several
// calls. The cast keeps a byte such as 0x9B at 155 where char is signed.
void Feed(std::string_view bytes) {
  for (char c : bytes) AnsiWrite(static_cast<std::uint8_t>(c));
}

// A clean full screen in light grey on black with the emulator at rest.
void FreshScreen(int bottom_row = 25) {
  term::ResetAnsiEmulator();
  // A log left open by an earlier test would go on recording this one's bytes.
  term::CloseCaptureLog();
  // The window is opened to all 25 rows and the colour set before the clear, so that row 25 is
  // blanked too; the bottom row asked for is applied only afterwards.
  con::SetWindow(1, 1, 80, 25);
  con::SetTextAttr(0x07);
  con::ClearWindow();
  con::SetWindow(1, 1, 80, bottom_row);
}

// An expected character at a screen position counted from 1. The colour of the cell is not
// compared.
struct Cell {
  int Column, Row;
  char Ch;
};

struct Case {
  const char* Title;
  int StartColumn, StartRow;
  std::uint8_t StartAttr;
  std::string Input;
  // A column of 0 or less skips both cursor checks; the last-cell case uses -1 for this.
  int Column, Row;  // expected cursor
  // Foreground in bits 0-2, intensity in bit 3, background in bits 4-6, blink in bit 7.
  std::uint8_t Attr;
  std::vector<Cell> Cells;
  int BottomRow = 25;
};

// Makes parameters too long to write out: 30 nines overflow an int, and 300 also exceed the 255
// parameter characters that are kept.
std::string Digits(std::size_t n, char d) { return std::string(n, d); }

// ANSI counts red as 1 and blue as 4, the attribute byte the other way round, so 31 gives 4 and,
// with 1 for intensity, 0x0C. Reverse on 0x94 swaps background 1 and foreground 4 and keeps the
// blink bit: 0xC1. After 255 zeros the 5 is dropped, the count is 0 and counts as one, so the
// cursor goes from column 4 to 5, not 9.
const std::vector<Case> kCases = {
    {"ESC then anything but [ drops that character", 1, 1, 0x07, "\x1bxAB", 3, 1, 0x07, {{1, 1, 'A'}, {2, 1, 'B'}}},
    {"ESC [ 2 J clears and homes", 5, 5, 0x07, "abc\x1b[2J", 1, 1, 0x07, {{5, 5, ' '}, {6, 5, ' '}}},
    {"ESC [ J clears whatever the parameter", 5, 5, 0x07, "abc\x1b[J", 1, 1, 0x07, {{5, 5, ' '}}},
    {"ESC [ 5;10 H", 1, 1, 0x07, "\x1b[5;10H", 10, 5, 0x07, {}},
    {"ESC [ H homes", 7, 9, 0x07, "\x1b[H", 1, 1, 0x07, {}},
    {"ESC [ f is H", 7, 9, 0x07, "\x1b[3;4f", 4, 3, 0x07, {}},
    {"ESC [ 99;200 H asks for row 25 column 80", 1, 1, 0x07, "\x1b[99;200H", 80, 25, 0x07, {}},
    {"a row beyond a 24-row window leaves the cursor", 3, 3, 0x07, "\x1b[25;1H", 3, 3, 0x07, {}, 24},
    {"ESC [ 10 C at column 75 stops at 80", 75, 2, 0x07, "\x1b[10C", 80, 2, 0x07, {}},
    {"ESC [ 0 A moves up one", 4, 5, 0x07, "\x1b[0A", 4, 4, 0x07, {}},
    {"ESC [ 9 A stops at row 1", 4, 5, 0x07, "\x1b[9A", 4, 1, 0x07, {}},
    {"ESC [ B stops at row 25", 4, 20, 0x07, "\x1b[9B", 4, 25, 0x07, {}},
    {"ESC [ 3 D", 10, 2, 0x07, "\x1b[3D", 7, 2, 0x07, {}},
    {"ESC [ 30 D stops at column 1", 10, 2, 0x07, "\x1b[30D", 1, 2, 0x07, {}},
    {"huge counts saturate: up", 4, 5, 0x07, "\x1b[" + Digits(30, '9') + "A", 4, 1, 0x07, {}},
    {"huge counts saturate: right", 4, 5, 0x07, "\x1b[" + Digits(300, '9') + "C", 80, 5, 0x07, {}},
    {"parameter characters past 255 are ignored", 4, 5, 0x07, "\x1b[" + Digits(255, '0') + "5C", 5, 5, 0x07, {}},
    {"ESC [ K clears to the end of the row",
     1,
     1,
     0x07,
     "abcdef\x1b[1;3H\x1b[1K",
     3,
     1,
     0x07,
     {{1, 1, 'a'}, {2, 1, 'b'}, {3, 1, ' '}, {6, 1, ' '}}},
    {"ESC [ s and u", 1, 1, 0x07, "\x1b[5;10H\x1b[s\x1b[20;70H\x1b[u", 10, 5, 0x07, {}},
    {"ESC [ m is light grey on black", 1, 1, 0x1F, "\x1b[m", 1, 1, 0x07, {}},
    {"ESC [ 1;33 m is yellow", 1, 1, 0x07, "\x1b[1;33m", 1, 1, 0x0E, {}},
    {"ESC [ 43 m is a brown background", 1, 1, 0x07, "\x1b[43m", 1, 1, 0x67, {}},
    {"ESC [ 47 m is a light grey background", 1, 1, 0x07, "\x1b[47m", 1, 1, 0x77, {}},
    {"1;31 is bright red", 1, 1, 0x07, "\x1b[1;31m", 1, 1, 0x0C, {}},
    {"31;1 is bright red too", 1, 1, 0x07, "\x1b[31;1m", 1, 1, 0x0C, {}},
    {"1;7 is reverse video without intensity", 1, 1, 0x07, "\x1b[1;7m", 1, 1, 0x70, {}},
    {"7 keeps the blink", 1, 1, 0x94, "\x1b[7m", 1, 1, 0xC1, {}},
    {"5 blinks, 0 resets", 1, 1, 0x07, "\x1b[5;34m", 1, 1, 0x81, {}},
    {"40-47 keep the foreground", 1, 1, 0x8E, "\x1b[44m", 1, 1, 0x9E, {}},
    {"unknown colour numbers do nothing", 1, 1, 0x07, "\x1b[38;2;99m", 1, 1, 0x07, {}},
    {"colours apply to the following text", 1, 1, 0x07, "\x1b[1;32mG", 2, 1, 0x0A, {{1, 1, 'G'}}},
    {"ESC [ 6 n ends the sequence: a following H is text",
     1,
     1,
     0x07,
     "\x1b[6nHi",
     3,
     1,
     0x07,
     {{1, 1, 'H'}, {2, 1, 'i'}}},
    {"? ends the sequence: 7 and h are text", 1, 1, 0x07, "\x1b[?7h", 3, 1, 0x07, {{1, 1, '7'}, {2, 1, 'h'}}},
    {"an unknown final is dropped", 1, 1, 0x07, "\x1b[5zAB", 3, 1, 0x07, {{1, 1, 'A'}, {2, 1, 'B'}}},
    {"TAB in column 1 goes to 8", 1, 3, 0x07, "\t", 8, 3, 0x07, {}},
    {"TAB in column 8 goes to 16", 8, 3, 0x07, "\t", 16, 3, 0x07, {}},
    {"TAB in column 80 stays", 80, 3, 0x07, "\t", 80, 3, 0x07, {}},
    {"form feed clears", 9, 9, 0x07, "x\x0c", 1, 1, 0x07, {{9, 9, ' '}}},
    {"text wraps at the right edge", 80, 1, 0x07, "ab", 2, 2, 0x07, {{80, 1, 'a'}, {1, 2, 'b'}}},
    {"the last cell takes the character without scrolling",
     80,
     25,
     0x07,
     "Z",
     -1,
     -1,
     0x07,
     {{80, 25, 'Z'}, {1, 1, 'M'}}},
};

TEST(AnsiEmulator, SequencesGiveCellsCursorAndAttribute) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Title);
    FreshScreen(c.BottomRow);
    con::GotoXY(1, 1);
    con::WriteChar('M');  // a marker that shows any scrolling
    con::GotoXY(c.StartColumn, c.StartRow);
    // Set after the marker is written, so the start attribute belongs to the input alone.
    con::SetTextAttr(c.StartAttr);
    Feed(c.Input);
    if (c.Column > 0) {
      EXPECT_EQ(con::WhereX(), c.Column);
      EXPECT_EQ(con::WhereY(), c.Row);
    }
    EXPECT_EQ(con::TextAttr(), c.Attr);
    for (const Cell& cell : c.Cells)
      EXPECT_EQ(con::CharAt(cell.Column, cell.Row), cell.Ch) << cell.Column << "," << cell.Row;
    // Each input must end outside a sequence; otherwise a parser stuck halfway could pass when the
    // cells happen to match.
    EXPECT_EQ(term::AnsiState, term::kAnsiNormal);
  }
}

// Splitting the request shows that the digits alone raise nothing and the final n does. The first
// check also needs FreshScreen, since a request left pending by an earlier test would fail it.
TEST(AnsiEmulator, CursorRequestSetsThePendingFlag) {
  FreshScreen();
  Feed("\x1b[6");
  EXPECT_FALSE(term::CursorReportPending);
  Feed("n");
  EXPECT_TRUE(term::CursorReportPending);
}

TEST(AnsiEmulator, TextTakesTheCurrentAttribute) {
  FreshScreen();
  // 1;31 gives foreground 0x0C and 44 adds 0x10, hence 0x1C for the R. The later reset to 0x07
  // must not recolour a cell already written.
  Feed("\x1b[1;31;44mR\x1b[0mg");
  EXPECT_EQ(con::AttrAt(1, 1), 0x1C);
  EXPECT_EQ(con::AttrAt(2, 1), 0x07);
}

// Each call takes one number off the front of the shared AnsiParams. An empty place counts as 0,
// so "1;;3" yields 1, 0, 3, and an exhausted string goes on yielding 0; a number too large stops
// at kAnsiParamMax.
TEST(AnsiEmulator, NextParamTakesNumbersFromTheFront) {
  struct {
    const char* Params;
    std::vector<int> Expected;
  } cases[] = {
      {"5;10", {5, 10, 0, 0}}, {";7", {0, 7, 0}},      {"", {0, 0}},
      {"12", {12, 0}},         {"1;;3", {1, 0, 3, 0}}, {"99999999999", {term::kAnsiParamMax, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Params);
    term::AnsiParams = c.Params;
    for (int n : c.Expected) EXPECT_EQ(term::NextParam(), n);
    EXPECT_TRUE(term::AnsiParams.empty());
  }
}

// Binary mode brings CR, LF and control bytes back unchanged. A file that cannot be opened reads
// as an empty string.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CaptureLog, RecordsWhatIsShownInNormalState) {
  auto path = std::filesystem::temp_directory_path() /
              ("vorl_capture_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // Opening a log appends, so a file left by an earlier run would end up in front of the expected
  // text.
  std::filesystem::remove(path);
  FreshScreen();
  term::OpenCaptureLog(path.string(), true);
  ASSERT_TRUE(term::LogActive);
  // The colour sequence, the Q after a bare ESC, the TAB and the form feed leave no trace in the
  // log, while CR, LF, backspace and bell are kept. The ? ends its sequence, so 7h is shown and
  // logged as text.
  Feed("AB\x1b[1mC\x1bQ\t\x0c\r\n\b\a\x1b[?7h");
  term::CloseCaptureLog();
  EXPECT_EQ(ReadFile(path), std::string("ABC\r\n\b\a7h"));

  // Opening again appends; switching off stops logging.
  term::OpenCaptureLog(path.string(), true);
  Feed("D");
  // The E is still shown on the screen but must not reach the file, which ends with the appended
  // D.
  term::OpenCaptureLog("", false);
  Feed("E");
  term::CloseCaptureLog();
  EXPECT_EQ(ReadFile(path), std::string("ABC\r\n\b\a7hD"));
  std::filesystem::remove(path);
}

// The temporary directory exists but is a directory, so it cannot be opened as a log file. Closing
// when no log is open must leave the flag off as well.
TEST(CaptureLog, ANameThatCannotBeCreatedLeavesLoggingOff) {
  term::OpenCaptureLog(std::filesystem::temp_directory_path().string(), true);
  EXPECT_FALSE(term::LogActive);
  term::CloseCaptureLog();
  EXPECT_FALSE(term::LogActive);
}

}  // namespace

namespace {

TEST(CaptureLog, TheNameIsADosNameInEitherCase) {
  auto dir = std::filesystem::temp_directory_path() / "vorl_capture_case";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "CAP.LOG", std::ios::binary) << "old "; }
  FreshScreen();
  // The lower-case name has to find the existing CAP.LOG and append to it: "old " plus "new", with
  // no second file beside it.
  term::OpenCaptureLog((dir / "cap.log").string(), true);
  Feed("new");
  term::CloseCaptureLog();
  EXPECT_EQ(ReadFile(dir / "CAP.LOG"), "old new");
  EXPECT_FALSE(std::filesystem::exists(dir / "cap.log"));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Received control bytes land in cells; the renderer shows them as glyphs, so nothing the
// remote sent reaches the host terminal as a control character.
TEST(AnsiEmulator, ReceivedControlBytesNeverReachTheHostTerminalAsControls) {
  FreshScreen();
  std::string controls;
  // Leaves out the bytes the emulator acts on instead of drawing. NUL stays in, which is why the
  // string is built with push_back.
  for (int c = 0; c < 0x20; ++c)
    if (c != 0x1B && c != '\r' && c != '\n' && c != '\b' && c != 0x07 && c != '\t' && c != 0x0C)
      controls.push_back(static_cast<char>(c));
  // DEL and three C1 bytes, which a terminal honouring 8-bit controls takes as CSI, DCS and OSC.
  controls += "\x7f\x9b\x90\x9d";
  Feed(controls);
  platform::console::ScreenRenderer renderer;
  std::string out;
  renderer.Frame(con::ScreenMemory(), {1, 1, true}, 0, out);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B) {
      // Stops the test before out[i + 1] could be read past the end.
      ASSERT_LT(i + 1, out.size());
      EXPECT_EQ(out[i + 1], '[') << "at " << i;  // only the renderer's own CSI sequences
    } else {
      EXPECT_GE(b, 0x20) << "control byte " << int(b) << " at " << i;
      EXPECT_NE(b, 0x7F);
    }
  }
}

}  // namespace
