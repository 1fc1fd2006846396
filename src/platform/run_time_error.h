// The language run time's input/output error report: a file operation the program does
// not test itself (setup.cin, vorlbook.fon, the capture log) ends the program with it.
#pragma once

namespace platform {

// Prints "Runtime error <code>" on the standard error stream and ends the program with
// that code; the exit handlers (terminal mode, open ports) still run.
[[noreturn]] void RunTimeIoError(int code);

}  // namespace platform
