// The smaller actions behind the terminal's hot keys: the clock from the BBS (F4), the
// chat files (Alt-F1 .. Alt-F10), the shell (Alt-S), the exit question (Alt-X) and the
// terminal's help window (F1). Each runs while the terminal loop waits and returns to it.
#pragma once

#include <string>
#include <string_view>

#include "comm/serial_port.h"
#include "platform/dos/host_clock.h"

namespace term {

// F4 on the open port: asks the BBS for its clock and sets the PC's clock from the answer.
void SetClockFromBbs();
void SetClockFromBbs(comm::SerialPort& port);
// Alt-F1 .. Alt-F10: sends CHAT.1 .. CHAT.10 as plain text, or names the missing file.
void SendChatFile(std::string_view name);
// Alt-S: the user's command interpreter on the real terminal; the screen comes back.
void DosShell();
// Alt-X: the "Saída" question; true when the user answers S.
bool ConfirmExit();
// F1: the terminal's help window.
void TerminalHelp();

// The 16 bytes that follow the 01h of the BBS's clock reply: hour, minute, second, year,
// month and day as little-endian words at positions 2, 4, 6, 10, 12 and 14 (from 1).
// False unless they make a real time and date (hour below 24, minute and second below 60,
// month 1-12, a day of that month, year 1980-2099).
bool ParseClockReply(std::string_view reply, platform::DosDateTime& when);

}  // namespace term
