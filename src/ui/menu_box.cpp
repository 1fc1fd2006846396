/*
 * Runs a pick-list by folding keyboard and mouse into one key code per pass, so both drive the
 * same switch. MenuChoice builds a box and calls Run, which draws the screen, repaints the old and
 * the new row for a move and returns the item's number on Enter or a left click. Pointer row and
 * click are kept in MouseState, shared with other screens; DetectMouse must have set MousePresent
 * for pointer movement to count.
 */
#include "ui/menu_box.h"

#include <algorithm>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"

namespace con = platform::console;

namespace ui {
namespace {
// Key codes as the menu reads them: each half of an extended key on its own.
constexpr std::uint8_t kF1Scan = 59;
constexpr std::uint8_t kUpScan = 72;
constexpr std::uint8_t kDownScan = 80;
constexpr std::uint8_t kEnter = 13;

HelpViewer& TheHelpViewer() {
  static HelpViewer viewer;
  return viewer;
}
}  // namespace

void SetHelpViewer(HelpViewer viewer) { TheHelpViewer() = std::move(viewer); }

// count_ must be set before current_, whose upper limit it is; the members are declared in that
// order. Twelve items with initial 15 give count_ 10 and current_ 10; an empty span gives one
// blank item.
MenuBox::MenuBox(std::span<const std::string_view> items, int initial, std::string_view title, std::string_view prompt,
                 std::string_view topic)
    : count_(std::clamp(static_cast<int>(items.size()), 1, kMaxMenuItems)),
      current_(std::clamp(initial, 1, count_)),
      title_(title),
      prompt_(prompt),
      topic_(topic) {
  for (int i = 0; i < count_ && i < static_cast<int>(items.size()); ++i)
    items_[static_cast<std::size_t>(i)] = std::string(items[static_cast<std::size_t>(i)].substr(0, kMenuItemWidth));
}

void MenuBox::Draw() {
  ClearDesktop();
  ShowStatusLine("Pressione F1 para ajuda");
  OpenTextWindow(20, 60, 4, count_ + 13, title_);
  con::WriteLineEnd();
  con::WriteLineEnd();
  con::WriteText(prompt_.empty() ? "Escolha sua opção:"_cp : std::string_view(prompt_));
  con::WriteLineEnd();
  con::WriteLineEnd();
  for (int i = 0; i < count_; ++i) {
    con::WriteChar(' ');
    con::WriteText(items_[static_cast<std::size_t>(i)]);
    con::WriteLineEnd();
  }
  Highlight(current_, true);
}

// Items start on row 5 of the window, after two blank rows, the prompt and another blank row,
// hence item + 4. The prompt must fit on one row, or the bar would miss the list.
void MenuBox::Highlight(int item, bool on) {
  con::GotoXY(1, item + 4);
  con::SetBackground(on ? kGreen : kLightGrey);
  con::SetForeground(kBlack);
  con::WriteChar(' ');
  con::WriteText(items_[static_cast<std::size_t>(item - 1)]);
  con::WriteChar(' ');
}

std::uint8_t MenuBox::Run() {
  HideCursor();
  Draw();
  if (MouseState.MousePresent) MouseStartTracking();
  std::uint8_t key = 0;
  do {
    key = 0;
    if (con::KeyPressed()) key = con::ReadKey();
    const int motion = MouseState.MousePresent ? MouseVerticalMotion() : 0;
    // Pointer movement replaces a key read in the same pass, and a click replaces both. Movement
    // beyond the first or last item is ignored.
    if (motion == 1 && current_ > 1) key = kUpScan;
    if (motion == -1 && current_ < count_) key = kDownScan;
    MousePollClick();
    if (MouseState.MouseClicked) {
      platform::SleepMs(100);
      MouseState.MouseClicked = 0;
      key = kEnter;
    }
    switch (key) {
      case kF1Scan:
        SaveScreen();
        if (TheHelpViewer()) TheHelpViewer()(topic_);
        RestoreScreen();
        // RestoreScreen leaves the whole screen as output window; Draw opens the menu's own window
        // again, from which Highlight counts its rows.
        Draw();
        break;
      case kDownScan:
        Highlight(current_, false);
        current_ = current_ == count_ ? 1 : current_ + 1;
        Highlight(current_, true);
        break;
      case kUpScan:
        Highlight(current_, false);
        current_ = current_ == 1 ? count_ : current_ - 1;
        Highlight(current_, true);
        break;
      default: break;
    }
    // Nothing happened this pass: wait for the keyboard (the mouse reports through it too)
    // instead of polling again at once; the line keeps being served meanwhile.
    if (key == 0) platform::IdleWait(10);
  } while (key != kEnter);
  ShowCursor();
  FlushKeyboard();
  return static_cast<std::uint8_t>(current_);
}

std::uint8_t MenuChoice(int count, int initial, std::span<const std::string_view> items, std::string_view title,
                        std::string_view prompt, std::string_view topic) {
  // The smaller of count and the span's length wins, since first() must not ask for more than
  // there is: count 5 with 3 items gives 3.
  const auto n = static_cast<std::size_t>(std::clamp(count, 1, kMaxMenuItems));
  MenuBox box(items.first(std::min(n, items.size())), initial, title, prompt, topic);
  return box.Run();
}

std::uint8_t MenuChoice(int count, int initial, std::initializer_list<std::string_view> items, std::string_view title,
                        std::string_view prompt, std::string_view topic) {
  return MenuChoice(count, initial, std::span<const std::string_view>(items.begin(), items.size()), title, prompt,
                    topic);
}

}  // namespace ui
