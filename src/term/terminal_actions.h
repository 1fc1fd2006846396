// The terminal's hot keys whose actions live elsewhere. A slot that is set replaces the
// action (tests watch the terminal this way); an empty slot runs the program's own action:
// the transfer front-end, the terminal extras and the viewer.
#pragma once

#include <functional>
#include <string_view>

namespace term {

struct TerminalActions {
  std::function<void()> ZmodemDownload;                // also started by the received Zmodem trigger
  std::function<void()> UploadMenu;                    // PgUp
  std::function<void()> DownloadMenu;                  // PgDn
  std::function<void(std::string_view)> ViewFile;      // F10, Ctrl-F1; also the directory
  std::function<void()> DosShell;                      // Alt-S
  std::function<void()> SetClockFromBbs;               // F4
  std::function<void(std::string_view)> SendChatFile;  // Alt-F1 .. Alt-F10
  std::function<bool()> ConfirmExit;                   // Alt-X: true leaves the program
  std::function<void()> TerminalHelp;                  // F1
};

TerminalActions& Actions();

}  // namespace term
