/*
 * Passes a file error to the installed handler, if there is one, and otherwise to the run-time
 * error exit.
 */
#include "app/io_error.h"

#include "platform/run_time_error.h"

namespace app {
namespace {
IoErrorHandler& Handler() {
  static IoErrorHandler handler;
  return handler;
}
}  // namespace

void SetIoErrorHandler(IoErrorHandler handler) { Handler() = std::move(handler); }

void InputOutputError(int code, std::string_view file_name) {
  // A handler that returns still ends in RunTimeIoError.
  if (Handler()) Handler()(code, file_name);
  platform::RunTimeIoError(code);
}

}  // namespace app
