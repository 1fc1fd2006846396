/*
 * Turns a failed file operation into the program's end: an installed handler runs first, then the
 * console stops, the message is printed and the process exits.
 */
#include "session/io_error.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console/console.h"

namespace session {
namespace {

IoErrorHandler& Handler() {
  static IoErrorHandler handler;
  return handler;
}

const char* Describe(int code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "file access denied";
    case 6: return "invalid file handle";
    case 12: return "invalid file access code";
    case 25: return "seek error";
    case 32: return "sharing violation";
    case 100: return "disk read error";
    case 101: return "disk write error";
    default: return "input/output error";
  }
}

}  // namespace

void SetIoErrorHandler(IoErrorHandler handler) { Handler() = std::move(handler); }

void InputOutputError(int code, std::string_view file_name) {
  if (Handler()) Handler()(code, file_name);
  platform::console::Stop();
  // A string_view need not end in a null character, which %s relies on.
  std::string name(file_name);
  std::fprintf(stderr, "Runtime error %d: %s (%s)\n", code, Describe(code), name.c_str());
  std::fflush(stderr);
  // An exit status keeps eight bits, so 256 would read as 0, success; codes outside 1 to 255
  // become 1.
  std::exit(code > 0 && code < 256 ? code : 1);
}

}  // namespace session
