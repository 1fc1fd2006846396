/*
 * Each of these three makers ignores its arguments, puts a message in error and returns a null
 * pointer, so the caller gets no backend.
 */
#include "platform/line_backend.h"

namespace platform {

std::unique_ptr<LineBackend> MakeDeviceLine(const std::string&, std::string& error) {
  error = "device lines are not built yet";
  return nullptr;
}
std::unique_ptr<LineBackend> MakeExecLine(const std::string&, std::string& error) {
  error = "exec lines are not built yet";
  return nullptr;
}
std::unique_ptr<LineBackend> MakeTcpLine(const std::string&, std::string& error) {
  error = "tcp lines are not built yet";
  return nullptr;
}

}  // namespace platform
