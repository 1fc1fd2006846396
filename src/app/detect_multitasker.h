// Whether the program runs inside DESQview or a Windows DOS box (the last start-up step).
#pragma once

namespace app {

// Sets UnderDesqview, UnderWindows and MultitaskerVersion (startup_state.h).
void DetectMultitasker();

}  // namespace app
