#include "term/capture_log.h"

#include <cstdio>
#include <string>

#include "session/io_error.h"
#include "platform/dos/dos_file.h"

namespace term {

bool LogActive = false;

namespace {

std::FILE* log_file = nullptr;
std::string log_name;

}  // namespace

void OpenCaptureLog(std::string_view name, bool on) {
  if (!on) {
    LogActive = false;
    return;
  }
  CloseCaptureLog();
  LogActive = true;
  log_name = std::string(name);
  // A DOS name, as everywhere in the program: letters match the existing file in either case.
  const std::string path = platform::dos::HostPath(name);
  log_file = std::fopen(path.c_str(), "r+b");
  if (log_file != nullptr && std::fseek(log_file, 0, SEEK_END) != 0) {
    std::fclose(log_file);
    log_file = nullptr;
  }
  if (log_file == nullptr) log_file = std::fopen(path.c_str(), "wb");
  if (log_file == nullptr) LogActive = false;
}

void CloseCaptureLog() {
  if (log_file != nullptr) {
    std::fclose(log_file);  // errors ignored
    log_file = nullptr;
  }
  LogActive = false;
}

void LogChar(std::uint8_t c) {
  if (!LogActive || log_file == nullptr) return;
  // A failed write (a full disk) ends the program with the input/output error report.
  if (std::fputc(c, log_file) == EOF) app::InputOutputError(101, log_name);
}

}  // namespace term
