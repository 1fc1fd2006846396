// The run time's input/output error report: a failed file operation that the program does
// not test itself (setup.cin, vorlbook.fon, the capture log) ends the program here. The
// terminal is given back first, the report goes to the standard error, and the exit
// handlers (the port driver's closes every open port) run; the exit code is the error code.
#pragma once

#include <functional>
#include <string_view>

namespace session {

[[noreturn]] void InputOutputError(int code, std::string_view file_name);

// Tests replace what ends the program (the replacement must not return: throw instead).
using IoErrorHandler = std::function<void(int code, std::string_view file_name)>;
void SetIoErrorHandler(IoErrorHandler handler);

}  // namespace session
