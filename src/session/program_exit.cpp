/*
 * Holds the installed exit function in a static local, constructed on first use, and runs it
 * before std::exit.
 */
#include "session/program_exit.h"

#include <cstdlib>

namespace session {
namespace {

ProgramExit& TheExit() {
  static ProgramExit exit;
  return exit;
}

}  // namespace

void SetProgramExit(ProgramExit exit) { TheExit() = std::move(exit); }

void ExitProgram() {
  if (TheExit()) TheExit()();
  std::exit(0);
}

}  // namespace session
