/*
 * Plays keys and mouse reports into ui::MenuChoice on a headless console and checks the item it
 * returns, the cells it drew and the keys left over. MenuChoice does not return until an item is
 * chosen, so input is either queued before the call or fed by a poller that runs while the menu
 * waits. Script is such a poller for timed steps, and Highlighted reads the selection back from
 * the screen colours in the middle of a run. The fixture prepares the screen buffer, a cleared
 * ui::MouseState and the help viewer, and takes the viewer away afterwards.
 */
#include "ui/menu_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "support/console_screen.h"
#include "support/temp_dir.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"
#include "viewer/text_viewer.h"

namespace con = platform::console;
using support::Bg;
using support::ScreenRow;

namespace {

constexpr int kExt = 256;
// Extended keys are 256 plus the scan code: Up is 256 + 72 = 328, which cannot be confused with
// the letter H, code 72.
constexpr int kUp = kExt + 72, kDown = kExt + 80, kF1 = kExt + 59;
constexpr int kEnter = 13, kEsc = 27;

// The _cp literal holds one byte per screen cell, so the second item is 12 cells long; the column
// checks below depend on that.
const std::string_view kItems[] = {"Discagem", "Configuração"_cp, "Sair do Vorlink"};

// Runs one scripted action every 20 ms of virtual time from a service point, so mouse
// movements and keys arrive between the menu's looks, as a user's would, each one seen by
// the menu before the next.
class Script {
 public:
  explicit Script(std::vector<std::function<void()>> steps)
      : steps_(std::move(steps)), start_(platform::HostClock::MonotonicMs()) {
    // The poller holds this, so the object must stay in place until the destructor removes the
    // poller.
    id_ = platform::AddPoller([this] {
      if (next_ >= steps_.size()) return false;
      // Step k, counted from 0, is due 20 * (k + 1) ms after construction: the first at 20 ms, the
      // third at 60 ms. A late call still runs a single step.
      if (platform::HostClock::MonotonicMs() < start_ + 20 * static_cast<std::int64_t>(next_ + 1)) return false;
      // next_ moves on before the step runs, so a step that itself reaches a service point is not
      // started twice.
      steps_[next_++]();
      return true;
    });
  }
  ~Script() { platform::RemovePoller(id_); }

 private:
  std::vector<std::function<void()>> steps_;
  std::size_t next_ = 0;
  std::int64_t start_;
  int id_;
};

// In an SGR mouse report 35 is 32 for motion plus 3 for no button. The column stays at 30; the
// menu tests vary just the row.
void MoveMouseTo(int row) { con::FeedHostInput("\x1b[<35;30;" + std::to_string(row) + "M"); }
// A press (M) and a release (m) of the left button, reported on row 9 wherever the bar is. The
// mouse test gets item 2 from it although item 1 is on row 9: a click takes the highlighted item,
// not the one under the pointer.
void Click() { con::FeedHostInput("\x1b[<0;30;9M\x1b[<0;30;9m"); }

class MenuBoxTest : public support::ConsoleScreen {
 protected:
  void SetUp() override {
    ConsoleScreen::SetUp();
    ui::AllocateScreenBuffer();
    ui::MouseState = {};
    ui::SetHelpViewer([](std::string_view topic) { viewer::ShowHelpTopic(viewer::kHelpFileName, topic); });
  }
  void TearDown() override {
    ui::SetHelpViewer(nullptr);
    ConsoleScreen::TearDown();
  }
  // Item i is drawn on row i + 8 with its bar starting at column 24. The result is 0 when no bar
  // is green and -1 when several are, so a bar left behind by a move fails the comparison.
  static int Highlighted(int n) {
    int found = 0;
    for (int i = 1; i <= n; ++i)
      if (Bg(24, i + 8) == ui::kGreen) found = found ? -1 : i;
    return found;
  }
};

TEST_F(MenuBoxTest, DrawsTheListInItsWindow) {
  Keys({kEnter});
  EXPECT_EQ(ui::MenuChoice(3, 2, kItems, "-=\xF0 Vorlink \xF0=-", "", "PRINCIPAL"), 2);
  EXPECT_EQ(ScreenRow(7, 24, 41), "Escolha sua opção:"_cp);
  EXPECT_EQ(ScreenRow(9, 24, 34), " Discagem  ");
  EXPECT_EQ(ScreenRow(10, 24, 37), " Configuração "_cp);
  EXPECT_EQ(ScreenRow(11, 24, 40), " Sair do Vorlink ");
  // The bar is as wide as the item plus two, green; the others stay grey.
  EXPECT_EQ(Bg(24, 10), ui::kGreen);
  // 12 letters and 2 spaces make 14 cells, columns 24 to 37.
  EXPECT_EQ(Bg(37, 10), ui::kGreen);
  EXPECT_EQ(Bg(38, 10), ui::kLightGrey);
  EXPECT_EQ(Bg(24, 9), ui::kLightGrey);
  EXPECT_EQ(ScreenRow(25, 29, 51), "Pressione F1 para ajuda");
  EXPECT_EQ(con::CharAt(21, 4), 0xDA);  // the window (20, 60, 4, n + 13)
  // The window's last argument is 3 + 13 = 16 and the frame's lower edge lies one row above it.
  EXPECT_EQ(con::CharAt(56, 15), 0xD9);
  EXPECT_TRUE(con::CursorVisible());
}

TEST_F(MenuBoxTest, PromptIsShownWhenGiven) {
  Keys({kEnter});
  ui::MenuChoice(3, 1, kItems, "T", "Qual porta?", "PORTA");
  EXPECT_EQ(ScreenRow(7, 24, 34), "Qual porta?");
}

TEST_F(MenuBoxTest, KeysWrapAroundAndOnlyEnterEnds) {
  // The letters H and P have codes 72 and 80, the scan codes of Up and Down. From item 2, H gives
  // 1, the second H wraps to 3 and P wraps to 1.
  struct {
    const char* Name;
    int Count, Initial;
    std::vector<int> Keys;
    int Result;
  } cases[] = {
      {"Down on the last item selects the first", 3, 3, {kDown, kEnter}, 1},
      {"Up on the first selects the last", 3, 1, {kUp, kEnter}, 3},
      {"Esc, letters and digits do nothing", 3, 2, {kEsc, 'a', '1', 'x', kEnter}, 2},
      {"capital H and P act as Up and Down", 3, 2, {'H', 'H', 'P', kEnter}, 1},
      {"one item stays selected", 1, 1, {kUp, kDown, kDown, kEnter}, 1},
      {"down twice", 3, 1, {kDown, kDown, kEnter}, 3},
  };
  for (const auto& c : cases) {
    con::ResetHeadless();
    for (int k : c.Keys) Keys({k});
    Keys({'z'});  // typed ahead after Enter: flushed at the end
    EXPECT_EQ(ui::MenuChoice(c.Count, c.Initial, kItems, "T", "", "SETUP"), c.Result) << c.Name;
    EXPECT_EQ(Highlighted(c.Count), c.Result) << c.Name;
    EXPECT_EQ(con::QueuedKeys(), 0) << c.Name;
  }
}

TEST_F(MenuBoxTest, MouseMovesWithoutWrappingAndAClickChooses) {
  con::SetTestMouse(true, {30, 10, false});
  ui::DetectMouse();
  std::vector<int> seen;  // the highlighted item before each step
  auto move = [&](int row) {
    return [&seen, row] {
      seen.push_back(Highlighted(3));
      MoveMouseTo(row);
    };
  };
  // The pointer starts on row 10 with item 2 lit. Row 11 gives item 3, row 12 stays at 3 because
  // the mouse does not wrap, and going back two rows to 10 gives 2: a movement counts as one item
  // however many rows it spans. Row 9 gives 1, row 8 stays at 1, and row 9 again gives 2.
  Script script({move(11), move(12), move(10), move(9), move(8), move(9), [&] {
                   seen.push_back(Highlighted(3));
                   Click();
                 }});
  EXPECT_EQ(ui::MenuChoice(3, 2, kItems, "T", "", "SETUP"), 2);
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 3, 2, 1, 1, 2}));
  // The menu uses the click up; a flag left set would look like a new click to the next reader.
  EXPECT_EQ(ui::MouseState.MouseClicked, 0);
}

TEST_F(MenuBoxTest, KeyInTheSamePassAsAMovementIsReplacedByIt) {
  con::SetTestMouse(true, {30, 10, false});
  ui::DetectMouse();
  // Applying both would go from 2 to 3 and back to 2. The result 1 shows that the movement from
  // row 10 to 9 took the place of the key.
  Script script({
      [] {
        con::PushKey('P');  // Down as a key ...
        MoveMouseTo(9);     // ... but the pointer moved up in the same pass
      },
      [] { con::PushKey(kEnter); },
  });
  EXPECT_EQ(ui::MenuChoice(3, 2, kItems, "T", "", "SETUP"), 1);
}

TEST_F(MenuBoxTest, WithoutAMouseMovementsAreIgnored) {
  con::SetTestMouse(false, {30, 10, false});
  ui::DetectMouse();
  Script script({[] { MoveMouseTo(20); }, [] { con::PushKey(kEnter); }});
  EXPECT_EQ(ui::MenuChoice(3, 2, kItems, "T", "", "SETUP"), 2);
}

TEST_F(MenuBoxTest, F1ShowsTheTopicAndDrawsTheMenuAgain) {
  support::TempDir dir;
  dir.Write("vl.hlp", "TOPICO SETUP\r\nAjuda do setup\r\nFIM DE TOPICO\r\n");
  // Down selects item 2 before the help opens, so the result also shows that the selection
  // outlives the viewer.
  Keys({kDown, kF1, kEsc, kEnter});  // Esc leaves the help viewer
  EXPECT_EQ(ui::MenuChoice(3, 1, kItems, "T", "", "SETUP"), 2);
  EXPECT_EQ(Highlighted(3), 2);
  EXPECT_EQ(ScreenRow(9, 24, 34), " Discagem  ");
}

TEST_F(MenuBoxTest, F1WithAMissingTopicShowsTheMessageAndDrawsTheMenuAgain) {
  support::TempDir dir;
  dir.Write("vl.hlp", "TOPICO OUTRO\r\nx\r\nFIM DE TOPICO\r\n");
  auto shows = [](std::string_view text) {
    for (int y = 1; y <= 25; ++y)
      if (ScreenRow(y).find(text) != std::string::npos) return true;
    return false;
  };
  // The menu is already on screen before the message, so its text counts only from stage 1 on.
  // Each key is pushed once, and a final 2 proves that both screens were seen.
  int stage = 0;
  // Answers what the screen asks for: a key for the message, then Enter once the menu is back.
  const int id = platform::AddPoller([&] {
    if (stage == 0 && shows("Tópico do help não encontrado"_cp)) {
      con::PushKey('x');
      stage = 1;
    } else if (stage == 1 && shows(" Sair do Vorlink ")) {
      con::PushKey(kEnter);
      stage = 2;
    }
    return false;
  });
  Keys({';'});  // a semicolon is F1's scan code: it opens the help too
  EXPECT_EQ(ui::MenuChoice(3, 3, kItems, "T", "", "NADA"), 3);
  // The lambda refers to locals of this test, so it has to be removed before they go.
  platform::RemovePoller(id);
  EXPECT_EQ(stage, 2);
  EXPECT_EQ(Highlighted(3), 3);
}

}  // namespace
