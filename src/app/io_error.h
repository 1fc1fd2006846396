// The run time's input/output error report for setup.cin: a failed file operation that the
// program does not test itself ends the program (platform::RunTimeIoError: the report on
// the standard error, exit handlers run, the exit code is the error code).
#pragma once

#include <functional>
#include <string_view>

namespace app {

[[noreturn]] void InputOutputError(int code, std::string_view file_name);

// Tests replace what ends the program (the replacement must not return: throw instead).
using IoErrorHandler = std::function<void(int code, std::string_view file_name)>;
void SetIoErrorHandler(IoErrorHandler handler);

}  // namespace app
