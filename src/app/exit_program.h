// The program's way out: the farewell window, then exit code 0.
#pragma once

namespace app {

// Shows " Obrigado por usar o Vorlink!" for about 1.5 s, clears the screen to light grey
// on black, closes setup.cin and the phonebook, shows the cursor and ends the program with
// exit code 0 (the exit handlers close any serial port still open). Never returns.
[[noreturn]] void ExitProgram();

// The farewell window alone (its first steps).
void ShowFarewell();

}  // namespace app
