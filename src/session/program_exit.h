// The program's way out as the screens below the front-end take it (the directory's
// leave key, a session the user ends with the program): the front-end installs its
// farewell at start-up, since it closes what those screens cannot see.
#pragma once

#include <functional>

namespace session {

using ProgramExit = std::function<void()>;
void SetProgramExit(ProgramExit exit);
// Runs the installed way out, which does not return; without one (or should it return)
// the program ends with exit code 0.
[[noreturn]] void ExitProgram();

}  // namespace session
