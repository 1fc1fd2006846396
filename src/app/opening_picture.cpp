/*
 * Copies the prepared picture straight into screen memory, then writes the version and any
 * multitasker note over it through the console.
 */
#include "app/opening_picture.h"

#include <algorithm>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "session/startup_state.h"

namespace app {

void ShowOpeningPicture() {
  namespace con = platform::console;
  std::copy(kOpeningPicture.begin(), kOpeningPicture.end(), con::ScreenMemory());
  con::SetWindow(1, 1, con::kColumns, con::kRows);
  con::SetForeground(0);
  con::SetBackground(7);
  // Placed after SetWindow, so that the position counts from the screen's corner.
  con::GotoXY(38, 17);
  con::WriteText(session::kVersionText);
  // Both notes follow the version text directly.
  if (session::UnderDesqview) con::WriteText("Rodando sob DV"_cp);
  if (session::UnderWindows) con::WriteText("Rodando sob Windows"_cp);
}

}  // namespace app
