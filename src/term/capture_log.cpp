#include "term/capture_log.h"

#include <cstdio>
#include <string>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/dos_file.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"

namespace term {

bool LogActive = false;

namespace {

std::FILE* log_file = nullptr;
bool write_failed = false;

}  // namespace

void OpenCaptureLog(std::string_view name, bool on) {
  if (!on) {
    LogActive = false;
    return;
  }
  CloseCaptureLog();
  LogActive = true;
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
  // A full disk must not cost the user the call: the log stops, the session goes on.
  if (std::fputc(c, log_file) == EOF) {
    CloseCaptureLog();
    write_failed = true;
  }
}

void ReportCaptureLogFailure() {
  if (!write_failed) return;
  write_failed = false;
  ui::SaveScreen();
  ui::ClearDesktop();
  ui::OpenTextWindow(10, 70, 5, 10, "Arquivo de log");
  platform::console::WriteText("Erro de gravação no arquivo de log: log desligado"_cp);
  ui::HoldForReading(3000);
  ui::RestoreScreen();
}

}  // namespace term
