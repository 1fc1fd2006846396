#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/host_clock.h"
#include "support/virtual_clock.h"

namespace con = platform::console;
using platform::HostClock;

namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override { con::ResetHeadless(); }
  void TearDown() override { con::ResetHeadless(); }
  static std::string Row(int row, int from = 1, int to = con::kColumns) {
    std::string s;
    for (int x = from; x <= to; ++x) s.push_back(static_cast<char>(con::CharAt(x, row)));
    return s;
  }
  support::VirtualClock clock_;  // last: on once the other members are made, off before they go
};

TEST_F(Console, WindowPlacesCursorAndClipsGoto) {
  con::SetWindow(10, 5, 20, 8);
  EXPECT_EQ(con::WhereX(), 1);
  EXPECT_EQ(con::WhereY(), 1);
  EXPECT_EQ(con::CursorColumn(), 10);
  EXPECT_EQ(con::CursorRow(), 5);
  con::GotoXY(11, 4);
  EXPECT_EQ(con::CursorColumn(), 20);
  EXPECT_EQ(con::CursorRow(), 8);
  con::GotoXY(12, 1);  // outside: ignored
  con::GotoXY(0, 1);
  EXPECT_EQ(con::WhereX(), 11);
  EXPECT_EQ(con::WhereY(), 4);
  con::SetWindow(30, 1, 20, 5);  // invalid: ignored
  EXPECT_EQ(con::Window().X1, 10);
}

TEST_F(Console, ColoursKeepTheirFields) {
  con::SetTextAttr(0x07);
  con::SetBackground(15);  // low three bits: light grey
  EXPECT_EQ(con::TextAttr(), 0x77);
  con::SetForeground(10);
  EXPECT_EQ(con::TextAttr(), 0x7A);
  con::SetForeground(16 + 4);  // blink
  EXPECT_EQ(con::TextAttr(), 0xF4);
  con::SetBackground(1);
  EXPECT_EQ(con::TextAttr(), 0x94);
}

TEST_F(Console, WriteWrapsAtWindowEdgeAndScrollsOnLastRow) {
  con::SetWindow(5, 2, 8, 3);
  con::SetTextAttr(0x1F);
  con::WriteText("abcdefgh");  // fills both rows; the wrap after h scrolls
  EXPECT_EQ(Row(2, 5, 8), "efgh");
  EXPECT_EQ(Row(3, 5, 8), "    ");
  EXPECT_EQ(con::AttrAt(5, 3), 0x1F);
  EXPECT_EQ(Row(2, 4, 4), " ");  // outside the window: untouched
  EXPECT_EQ(con::AttrAt(4, 2), 0x07);
  EXPECT_EQ(con::WhereX(), 1);
  EXPECT_EQ(con::WhereY(), 2);
}

TEST_F(Console, ControlCharacters) {
  con::WriteText("abc\bX\rY\nZ\a");
  EXPECT_EQ(Row(1, 1, 3), "YbX");
  EXPECT_EQ(Row(2, 1, 3), " Z ");  // LF moves down only; CR went to column 1 before it
  EXPECT_EQ(con::WhereX(), 3);
  con::GotoXY(1, 25);
  con::WriteText("\b");  // BS at the left edge stays
  EXPECT_EQ(con::WhereX(), 1);
  con::WriteLineEnd();  // on the last row: scrolls the whole screen
  EXPECT_EQ(Row(1, 1, 3), " Z ");
  EXPECT_EQ(con::WhereY(), 25);
}

TEST_F(Console, ClearInsertDeleteStayInsideTheWindow) {
  for (int y = 1; y <= 5; ++y) {
    con::GotoXY(1, y);
    con::WriteText(std::string(10, static_cast<char>('0' + y)));
  }
  con::SetWindow(3, 2, 6, 4);
  con::GotoXY(1, 2);
  con::InsertLine();
  EXPECT_EQ(Row(2), "2222222222" + std::string(70, ' '));
  EXPECT_EQ(Row(3, 1, 10), "33    3333");
  EXPECT_EQ(Row(4, 1, 10), "4433334444");
  EXPECT_EQ(Row(5, 1, 10), "5555555555");
  con::DeleteLine();
  EXPECT_EQ(Row(3, 1, 10), "3333333333");
  EXPECT_EQ(Row(4, 1, 10), "44    4444");
  con::GotoXY(2, 1);
  con::ClearToLineEnd();
  EXPECT_EQ(Row(2, 1, 10), "222   2222");
  con::SetBackground(2);
  con::ClearWindow();
  EXPECT_EQ(Row(3, 1, 10), "33    3333");
  EXPECT_EQ(con::AttrAt(3, 2) >> 4, 2);
  EXPECT_EQ(con::AttrAt(7, 2), 0x07);
}

TEST_F(Console, ExtendedKeyReadsAsZeroThenScanCode) {
  con::PushKey('a');
  con::PushKey(0, 59);
  con::PushKey(207);  // a character code the caller chose, scan code 0
  EXPECT_TRUE(con::KeyPressed());
  EXPECT_EQ(con::QueuedKeys(), 3);
  EXPECT_EQ(con::ReadKey(), 'a');
  EXPECT_EQ(con::ReadKey(), 0);
  EXPECT_TRUE(con::KeyPressed());
  EXPECT_EQ(con::ReadKey(), 59);
  EXPECT_EQ(con::ReadKey(), 207);
  EXPECT_FALSE(con::KeyPressed());
}

TEST_F(Console, LoneEscArrivesAfterAShortSilenceAndSequencesDoNotSplit) {
  con::FeedHostInput("\x1b");
  EXPECT_FALSE(con::KeyPressed());  // could still be the start of a sequence
  EXPECT_EQ(con::ReadKey(), 27);    // waiting lets the virtual clock run past the pause
  con::FeedHostInput("\x1b[");
  con::FeedHostInput("A");
  EXPECT_EQ(con::ReadKey(), 0);
  EXPECT_EQ(con::ReadKey(), 72);
}

TEST_F(Console, MouseClickBetweenPollsIsSeenOnce) {
  con::SetTestMouse(true, {1, 1, false});
  con::FeedHostInput("\x1b[<0;12;7M\x1b[<0;12;7m");
  EXPECT_EQ(con::Mouse().Column, 12);
  EXPECT_EQ(con::Mouse().Row, 7);
  EXPECT_FALSE(con::Mouse().Left);
  EXPECT_EQ(con::MouseButtonsPressed(), 1);
  EXPECT_EQ(con::MouseButtonsPressed(), 0);
  con::FeedHostInput("\x1b[<35;200;40M");  // motion beyond the screen: clamped to it
  EXPECT_EQ(con::Mouse().Column, 80);
  EXPECT_EQ(con::Mouse().Row, 25);
}

}  // namespace
