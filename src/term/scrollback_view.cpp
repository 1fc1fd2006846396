/*
 * Shows the stored lines over the whole screen while the line is still served behind them. The
 * loop handles a key, then, when the caller reports input waiting, swaps the terminal's screen
 * back in, lets the caller process that input, and swaps the view in again. The terminal's saved
 * state is taken afresh after each such turn, and its latest copy is put back on leaving.
 */
#include "term/scrollback_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "term/scrollback.h"

namespace term {

namespace con = platform::console;

namespace {

constexpr int kPage = con::kRows - 1;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kStatusAttr = 0x70;
enum : std::uint8_t { kAltB = 48, kHome = 71, kUp = 72, kPgUp = 73, kEnd = 79, kDown = 80, kPgDn = 81 };

// Everything of the console that the view changes.
struct Screen {
  std::array<std::uint8_t, con::kScreenBytes> Cells;
  con::Rect Window;
  int X, Y;
  std::uint8_t Attr;
  con::CursorShape Shape;

  static Screen Take() {
    Screen s;
    std::memcpy(s.Cells.data(), con::ScreenMemory(), con::kScreenBytes);
    s.Window = con::Window();
    s.X = con::WhereX();
    s.Y = con::WhereY();
    s.Attr = con::TextAttr();
    s.Shape = con::GetCursorShape();
    return s;
  }
  void Put() const {
    std::memcpy(con::ScreenMemory(), Cells.data(), con::kScreenBytes);
    con::SetWindow(Window.X1, Window.Y1, Window.X2, Window.Y2);
    con::GotoXY(X, Y);
    con::SetTextAttr(Attr);
    con::SetCursorShape(Shape);
  }
};

// The position first_ counts from the first line ever pushed, not from the oldest kept, so it
// still names the same line after the ring drops others. With 2500 pushed and 2000 kept, the
// oldest is 500 and the last page starts at 2476.
class View {
 public:
  View() { first_ = LastFirst(); }

  // False when the key closes the view.
  bool Key(std::uint8_t scan) {
    const Scrollback& b = TerminalScrollback();
    const long long oldest = b.Pushed() - b.Size();
    switch (scan) {
      case kUp: first_ -= 1; break;
      case kDown: first_ += 1; break;
      case kPgUp: first_ -= kPage; break;
      case kPgDn: first_ += kPage; break;
      case kHome: first_ = oldest; break;
      case kEnd: first_ = LastFirst(); break;
      case kAltB: return false;
      default: break;
    }
    // The moves above may overshoot either end; LastFirst is never below oldest, so the bounds are
    // always in order.
    first_ = std::clamp(first_, oldest, LastFirst());
    return true;
  }

  bool AtEnd() const { return first_ == LastFirst(); }

  // New lines arrived: at the end the view follows them, elsewhere it stays on its lines
  // (as long as they are kept).
  void Grown(bool was_at_end) {
    const Scrollback& b = TerminalScrollback();
    // Lines the ring has dropped can't be shown, so a view left behind moves up to the oldest one
    // kept.
    first_ = was_at_end ? LastFirst() : std::max(first_, b.Pushed() - b.Size());
  }

  void Draw() const {
    const Scrollback& b = TerminalScrollback();
    const long long oldest = b.Pushed() - b.Size();
    for (int row = 1; row <= kPage; ++row) {
      const long long line = first_ + row - 1;
      for (int x = 1; x <= con::kColumns; ++x) {
        // Fewer lines than a page leave the rows below them blank.
        if (line < b.Pushed()) {
          const Scrollback::Line& l = b.At(static_cast<int>(line - oldest));
          con::PutCell(x, row, l[static_cast<std::size_t>(x - 1) * 2], l[static_cast<std::size_t>(x - 1) * 2 + 1]);
        } else {
          con::PutCell(x, row, ' ', 0x07);
        }
      }
    }
    std::string status;
    if (b.Size() == 0) {
      status = std::string(" Histórico vazio"_cp);
    } else {
      // Counted from 1 among the kept lines: first_ 2476 with oldest 500 shows 1977-2000.
      const long long top = first_ - oldest + 1;
      const long long bottom = std::min<long long>(top + kPage - 1, b.Size());
      status = std::string(" Histórico: linhas "_cp) + std::to_string(top) + "-" + std::to_string(bottom) + " de " +
               std::to_string(b.Size());
    }
    status += "   Setas PgUp PgDn Home End   Esc volta";
    // Pads or cuts to the exact screen width, which the loop below indexes in full.
    status.resize(con::kColumns, ' ');
    for (int x = 1; x <= con::kColumns; ++x)
      con::PutCell(x, con::kRows, static_cast<std::uint8_t>(status[static_cast<std::size_t>(x - 1)]), kStatusAttr);
  }

 private:
  // With only 10 lines pushed, the first term is -14 and the second, 0, wins.
  static long long LastFirst() {
    const Scrollback& b = TerminalScrollback();
    return std::max(b.Pushed() - kPage, b.Pushed() - b.Size());
  }

  long long first_ = 0;
};

}  // namespace

void ViewScrollback(const std::function<bool()>& waiting, const std::function<bool()>& live) {
  Screen terminal = Screen::Take();
  con::SetWindow(1, 1, con::kColumns, con::kRows);
  con::SetCursorVisible(false);
  View view;
  view.Draw();
  for (;;) {
    if (con::KeyPressed()) {
      const std::uint8_t c = con::ReadKey();
      if (c == kEsc) break;
      // A zero announces an extended key, whose scan code is the next read.
      if (c == 0 && !view.Key(con::ReadKey())) break;
      view.Draw();
    }
    if (!waiting()) continue;
    // The terminal's screen goes back in place while the line is served, unseen.
    const long long pushed = TerminalScrollback().Pushed();
    // Asked before live() runs, because new lines move the end.
    const bool following = view.AtEnd();
    const Screen shown = Screen::Take();
    con::HoldFrames(true);
    terminal.Put();
    const bool go_on = live();
    // Serving the line may have changed text, cursor, colours or window, so the older copy is
    // stale.
    terminal = Screen::Take();
    shown.Put();
    con::HoldFrames(false);
    if (!go_on) break;
    if (TerminalScrollback().Pushed() != pushed) {
      view.Grown(following);
      view.Draw();
    }
  }
  terminal.Put();
}

}  // namespace term
