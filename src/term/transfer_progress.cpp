// The progress windows that follow a transfer: name, bytes, estimate, speed and the bar.
#include <algorithm>
#include <cstdio>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "term/transfer_front_end.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"

namespace term {

namespace con = platform::console;

namespace {

constexpr int kCyan = 3;
constexpr int kLightBlue = 9;

// Pads on the left but never cuts: 1234 in width 10 gets six blanks, while a longer figure widens
// the field.
std::string RightAligned(long value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

// Restores both label colours; code that follows often changes only the foreground and relies on
// this background.
void Black() {
  con::SetForeground(ui::kBlack);
  con::SetBackground(ui::kLightGrey);
}

void ByteLine(xfer::Protocol& p, bool sending) {
  Black();
  con::WriteText(sending ? "Bytes enviados:" : "Bytes recebidos:");
  con::SetForeground(ui::kLightGreen);
  con::WriteText(RightAligned(p.GetBytesTransferred(), 10));
  con::SetForeground(ui::kBlack);
  con::WriteText(" de ");
  con::SetForeground(ui::kLightGreen);
  con::WriteText(RightAligned(p.GetFileSize(), 10));
  con::SetForeground(ui::kBlack);
  con::WriteLineEnd();
}

// Serves both directions as the engine's status hook. The starting call opens the window, then
// falls through to the same redraw as later calls; the ending call redraws once more before
// closing. Starting and ending must pair up, or the cursor stays hidden and the window stays open.
void Progress(xfer::Protocol& p, bool starting, bool ending, bool sending) {
  const double cps = CharsPerSecond(p);
  const std::string estimate = EstimateText(p.EstimateTransferSecs(p.GetBytesRemaining()));
  if (starting) {
    ui::HideCursor();
    if (sending) {
      ui::ClearDesktop();
      ui::OpenTextWindow(10, 70, 8, 18, ProtocolTitle + " - Transmitindo");
    } else {
      // This takes over the shared save buffer, which is why DownloadMenu holds its own copy of
      // the terminal's screen.
      ui::SaveScreen();
      ui::OpenTextWindow(10, 67, 8, 18, ProtocolTitle + " - Recebendo");
    }
    Black();
    con::WriteText("Arquivo:");
    // The name goes where every later call rewrites it, so no letter is left over.
    con::GotoXY(10, 1);
    con::WriteText(p.GetFileName());
    con::WriteLineEnd();
    ByteLine(p, sending);
    con::WriteText("Tempo estimado:");
    con::WriteText(estimate);
    con::GotoXY(1, 7);
    con::WriteText(" Pressione ESC para abortar a transferência"_cp);
  }
  Black();
  con::GotoXY(10, 1);
  // The blanks wipe the tail of a longer previous name: a 3-letter name after a 12-letter one
  // leaves nine letters to cover.
  con::WriteText(p.GetFileName() + std::string(12, ' '));
  con::GotoXY(1, 2);
  ByteLine(p, sending);
  con::WriteText("Tempo estimado:");
  con::SetForeground(ui::kLightGreen);
  con::WriteText(estimate + "   " + RightAligned(static_cast<long>(cps), 4));
  con::SetForeground(ui::kBlack);
  con::WriteText(" CPS");
  // A figure wider than its field pushes " CPS" right; when it shrinks again the letters it
  // left there must go.
  con::ClearToLineEnd();
  con::WriteLineEnd();
  con::WriteLineEnd();
  con::GotoXY(1, 5);
  // Redrawing the empty track first lets the bar shrink when a new file begins.
  con::WriteText("0%\xb3" + std::string(30, ' ') +
                 "\xb3"
                 "100%");
  const int n = BarLength(p.GetBytesTransferred(), p.GetFileSize());
  // Column 4 is the first cell after "0%" and the left edge.
  con::GotoXY(4, 5);
  con::SetBackground(ui::kBlack);
  static constexpr std::uint8_t kShades[] = {0xB2, 0xB1, 0xB0};
  for (int i = 0; i < n; ++i) {
    con::SetForeground(i < 15 ? kCyan : kLightBlue);
    // The shade changes every five cells and repeats after 15: cell 17 gives 17 / 5 = 3, then 3 %
    // 3 = 0, the first shade again, now in light blue.
    con::WriteChar(kShades[(i / 5) % 3]);
  }
  Black();
  if (ending) {
    ui::ShowCursor();
    // Sending saved no screen at the start, so it returns to a cleared full-size window instead of
    // restoring one.
    if (sending) {
      con::SetWindow(1, 1, 80, 25);
      con::SetForeground(ui::kLightGrey);
      con::SetBackground(ui::kBlack);
      con::ClearWindow();
    } else {
      ui::RestoreScreen();
    }
  }
}

}  // namespace

// Negative estimates count as zero. Minutes are not folded into hours: 125 gives "2:05" padded to
// six characters, and 6000 gives "100:00".
std::string EstimateText(std::int32_t seconds) {
  if (seconds < 0) seconds = 0;
  char secs[4];
  std::snprintf(secs, sizeof secs, "%02d", static_cast<int>(seconds % 60));
  std::string s = std::to_string(seconds / 60) + ":" + secs;
  if (s.size() < 6) s.insert(0, 6 - s.size(), ' ');
  return s;
}

// One cell stands for 3.33 percent: half a file gives 15.01, cut to 15, and a whole one 30.03, cut
// to 30. An unknown or zero size gives no bar, avoiding the division.
int BarLength(std::int32_t bytes, std::int32_t size) {
  if (bytes <= 0 || size <= 0) return 0;
  const double n = static_cast<double>(bytes) / size * 100.0 / 3.33;
  return std::clamp(static_cast<int>(n), 0, 30);
}

// Ticks run at 18.2 a second. The starting position is subtracted so a resumed file counts only
// new bytes: 10000 transferred from 6000 in 182 ticks is 400.
double CharsPerSecond(xfer::Protocol& p) {
  const std::int32_t ticks = p.GetElapsedTicks();
  if (ticks <= 0) return 0;
  return (p.GetBytesTransferred() - p.GetInitialFilePos()) / (ticks / 18.2);
}

void SendProgress(xfer::Protocol& engine, bool starting, bool ending) { Progress(engine, starting, ending, true); }
void ReceiveProgress(xfer::Protocol& engine, bool starting, bool ending) { Progress(engine, starting, ending, false); }

}  // namespace term
