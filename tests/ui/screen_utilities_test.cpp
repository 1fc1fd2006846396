/*
 * Checks the screen save buffer, cursor shape, stopwatch, mouse polling and keyboard flush against
 * a headless console and a virtual clock. The functions share state through ui::ScreenSaveBuffer
 * and ui::MouseState, so the fixture allocates the one and clears the other before a test. Mouse
 * tests that track movement or buttons set a test mouse, call DetectMouse and MouseStartTracking,
 * then feed reports and look at what the next poll makes of them.
 */
#include "ui/screen_utilities.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/dos/host_clock.h"
#include "support/console_screen.h"
#include "ui/text_window.h"

namespace con = platform::console;
using platform::HostClock;
using support::ScreenRow;

namespace {

class ScreenUtilities : public support::ConsoleScreen {
 protected:
  void SetUp() override {
    ConsoleScreen::SetUp();
    ui::AllocateScreenBuffer();
    ui::MouseState = {};
  }
};

TEST_F(ScreenUtilities, RestoreCountsTheSavedCursorFromTheScreenCorner) {
  con::WriteText("hello");
  ui::OpenTextWindow(10, 40, 5, 12, "T");
  // Relative to the window, whose inside starts at column 14, row 6, so the cursor is really at
  // column 16, row 7. The buffer keeps 3 and 2, and with the full window back the cursor lands at
  // 3, 2 of the screen.
  con::GotoXY(3, 2);
  con::SetTextAttr(0x4E);
  ui::SaveScreen();
  // The cells take 80 * 25 * 2 = 4000 entries, so the cursor column, row and attribute follow from
  // index 4000.
  EXPECT_EQ((*ui::ScreenSaveBuffer)[4000], 3);
  EXPECT_EQ((*ui::ScreenSaveBuffer)[4002], 2);
  EXPECT_EQ((*ui::ScreenSaveBuffer)[4004], 0x4E);
  // With the screen wiped, what is read after the restore can only have come from the buffer.
  ui::ClearDesktop();
  ui::RestoreScreen();
  EXPECT_EQ(ScreenRow(1, 1, 5), "hello");
  EXPECT_EQ(con::CharAt(11, 5), 0xDA);
  const con::Rect w = con::Window();
  EXPECT_EQ(w.X1, 1);
  EXPECT_EQ(w.Y2, 25);
  EXPECT_EQ(con::CursorColumn(), 3);
  EXPECT_EQ(con::CursorRow(), 2);
  EXPECT_EQ(con::TextAttr(), 0x4E);
}

// There is one buffer and no stack: nested saves lose the outer screen.
TEST_F(ScreenUtilities, SecondSaveReplacesTheFirst) {
  con::WriteText("first");
  ui::SaveScreen();
  con::GotoXY(1, 1);
  con::WriteText("second");
  ui::SaveScreen();
  ui::ClearDesktop();
  ui::RestoreScreen();
  EXPECT_EQ(ScreenRow(1, 1, 6), "second");
}

TEST_F(ScreenUtilities, VideoSegmentFollowsTheModeByte) {
  EXPECT_EQ(ui::VideoSegment(), 0xB800);
  // Mode 7 is the monochrome text mode, whose memory is at B000h rather than B800h.
  con::SetVideoModeByte(7);
  EXPECT_EQ(ui::VideoSegment(), 0xB000);
}

TEST_F(ScreenUtilities, CursorHideAndShowKeepTheShape) {
  con::SetCursorShape({11, 12});
  ui::HideCursor();
  EXPECT_FALSE(con::CursorVisible());
  // Bit 20h in the start line hides the cursor: 11 becomes 43. Showing it clears the bit again and
  // needs no separate copy of the shape.
  EXPECT_EQ(con::GetCursorShape().Start, 11 | 0x20);
  EXPECT_EQ(con::GetCursorShape().End, 12);
  ui::ShowCursor();
  EXPECT_TRUE(con::CursorVisible());
  EXPECT_EQ(con::GetCursorShape().Start, 11);
}

// 2.5 s gives 2 and 3.5 s gives 4, where ordinary rounding would give 3 and 4. The last case runs
// from 23:59:59 to 00:00:02 and must still give 3, not a negative time.
TEST_F(ScreenUtilities, StopwatchRoundsHalvesToEven) {
  struct {
    int StartH, StartM, StartS, StartCs;
    int AdvanceMs;
    int Expect;
  } cases[] = {
      {18, 12, 10, 0, 2500, 2},  {18, 12, 10, 0, 3500, 4},  {18, 12, 10, 0, 10000, 10},
      {18, 12, 10, 37, 1490, 1}, {18, 12, 10, 37, 1510, 2}, {23, 59, 59, 0, 3000, 3},  // across midnight
  };
  for (const auto& c : cases) {
    // The clock is set before the stopwatch starts, because the start time is taken from it.
    HostClock::SetVirtual({2026, 5, 5, c.StartH, c.StartM, c.StartS, c.StartCs, 2});
    ui::StartStopwatch();
    HostClock::AdvanceMs(c.AdvanceMs);
    EXPECT_EQ(ui::ElapsedSeconds(), c.Expect) << c.AdvanceMs;
  }
}

TEST_F(ScreenUtilities, NoMouseReportsNothing) {
  ui::DetectMouse();
  EXPECT_EQ(ui::MouseState.MousePresent, 0);
  ui::MouseStartTracking();
  EXPECT_EQ(ui::MouseVerticalMotion(), 0);
  ui::MousePollClick();
  EXPECT_EQ(ui::MouseState.MouseClicked, 0);
}

TEST_F(ScreenUtilities, VerticalMotionAndClicks) {
  con::SetTestMouse(true, {10, 5, false});
  ui::DetectMouse();
  EXPECT_EQ(ui::MouseState.MousePresent, 1);
  ui::MouseStartTracking();
  EXPECT_EQ(ui::MouseState.LastMouseRow, 5);
  con::FeedHostInput("\x1b[<35;10;7M");  // two rows down
  // The result is a direction, not a distance: two rows down give -1 and one row up gives 1. A
  // look also stores the new row, so asking again without a movement gives 0.
  EXPECT_EQ(ui::MouseVerticalMotion(), -1);
  EXPECT_EQ(ui::MouseVerticalMotion(), 0);
  con::FeedHostInput("\x1b[<35;10;6M");
  EXPECT_EQ(ui::MouseVerticalMotion(), 1);

  con::FeedHostInput("\x1b[<2;10;6M\x1b[<2;10;6m");  // right button: no click
  ui::MousePollClick();
  EXPECT_EQ(ui::MouseState.MouseClicked, 0);
  con::FeedHostInput("\x1b[<0;10;6M\x1b[<2;10;6M");  // both buttons: no click
  ui::MousePollClick();
  EXPECT_EQ(ui::MouseState.MouseClicked, 0);
  con::FeedHostInput("\x1b[<0;10;6m\x1b[<2;10;6m");
  ui::MousePollClick();                 // the press of both since the last look still counts as both
  con::FeedHostInput("\x1b[<0;10;6M");  // left held: a click at every poll
  for (int i = 0; i < 3; ++i) {
    // The flag is cleared by hand so that a 1 must come from this very poll.
    ui::MouseState.MouseClicked = 0;
    ui::MousePollClick();
    EXPECT_EQ(ui::MouseState.MouseClicked, 1) << i;
  }
}

// A second button spoils the click even if it is already up again at the time of the look, as the
// last case shows: presses since the previous look count, not just the buttons held now.
TEST_F(ScreenUtilities, OnlyTheLeftButtonAloneIsAClick) {
  struct {
    const char* Name;
    const char* Reports;  // SGR presses: button 0 left, 1 middle, 2 right
    int Clicked;
  } cases[] = {
      {"left", "\x1b[<0;10;6M", 1},
      {"right", "\x1b[<2;10;6M", 0},
      {"middle", "\x1b[<1;10;6M", 0},
      {"left and right", "\x1b[<0;10;6M\x1b[<2;10;6M", 0},
      {"left and middle", "\x1b[<0;10;6M\x1b[<1;10;6M", 0},
      {"left, middle pressed and let go between two looks", "\x1b[<0;10;6M\x1b[<1;10;6M\x1b[<1;10;6m", 0},
  };
  for (const auto& c : cases) {
    // Every case leaves a button down, so the mouse is set up afresh for the next one.
    con::SetTestMouse(true, {10, 6, false});
    ui::DetectMouse();
    ui::MouseStartTracking();
    con::FeedHostInput(c.Reports);
    ui::MousePollClick();
    EXPECT_EQ(ui::MouseState.MouseClicked, c.Clicked) << c.Name;
  }
}

// One key is enough to end the wait, yet both are gone afterwards. A click pressed and released
// before the call ends it too, and its flag is cleared on return.
TEST_F(ScreenUtilities, WaitKeyOrClickEndsOnAKeyOrAClickAndDiscardsKeys) {
  con::PushKey('x');
  con::PushKey('y');
  ui::WaitKeyOrClick();
  EXPECT_EQ(con::QueuedKeys(), 0);

  con::SetTestMouse(true, {1, 1, false});
  con::FeedHostInput("\x1b[<0;4;4M\x1b[<0;4;4m");
  ui::WaitKeyOrClick();
  EXPECT_EQ(ui::MouseState.MouseClicked, 0);
}

// An extended key reads as a 0 followed by its scan code, so the queue here is 0, 72, 'a'.
// Dropping one read per key would leave the 72 behind as a letter H.
TEST_F(ScreenUtilities, FlushKeyboardDiscardsBothHalvesOfExtendedKeys) {
  con::PushKey(0, 72);
  con::PushKey('a');
  ui::FlushKeyboard();
  EXPECT_FALSE(con::KeyPressed());
}

}  // namespace
