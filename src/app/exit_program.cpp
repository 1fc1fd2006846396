/*
 * Shows the farewell, restores the screen, closes what the session holds open and ends the
 * process. The console is used until the last step, so it is stopped only after everything else is
 * closed.
 */
#include "app/exit_program.h"

#include <cstdlib>

#include "app/modem_port.h"
#include "dial/phone_book.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/host_clock.h"
#include "session/setup_record.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"

namespace app {

namespace con = platform::console;

void ShowFarewell() {
  ui::ClearDesktop();
  ui::OpenTextWindow(16, 66, 3, 9, "");
  con::SetForeground(ui::kBlack + 16);  // blinking black
  con::WriteLineEnd();
  con::WriteText(" Obrigado por usar o Vorlink!"_cp);
  con::WriteLineEnd();
}

void ExitProgram() {
  ShowFarewell();
  // Back to the full screen; otherwise ClearWindow below would wipe only the farewell window.
  con::SetWindow(1, 1, con::kColumns, con::kRows);
  con::GotoXY(1, 10);
  platform::SleepMs(1500);
  con::SetBackground(ui::kBlack);
  con::SetForeground(ui::kLightGrey);
  con::ClearWindow();
  session::CloseSetupFile();
  dial::ClosePhoneBook();
  // The port objects go before the exit handlers run, so nothing closes the port twice.
  CloseModemPort();
  ui::ShowCursor();
  // Pending output must go out before the console stops.
  con::Flush();
  con::Stop();
  std::exit(0);
}

}  // namespace app
