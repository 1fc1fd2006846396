/*
 * Sets the PC's clock from a reply on the serial line, and runs screen actions that save the
 * display, draw over it, wait for a key and restore it. The clock exchange drains the line, sends
 * a request byte, waits for 01h, gathers the reply against the stopwatch and hands it to the
 * parser, which alone decides whether the clock is touched. Its waits share one stopwatch, so each
 * phase restarts it. In the screen actions, a path that saves the screen must restore it before
 * returning.
 */
#include "term/terminal_extras.h"

#include "comm/comm_error.h"
#include "comm/delimiter_set.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/service.h"
#include "platform/dos/shell.h"
#include "session/open_port.h"
#include "term/ansi_emulator.h"
#include "term/transfer_front_end.h"
#include "term/xymodem_launchers.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"

namespace term {
namespace con = platform::console;

namespace {

// Positions count from 1 and the low byte comes first: C6h at 10 and 07h at 11 give 07C6h, or
// 1990. The unsigned cast keeps bytes above 7Fh from turning negative. The caller must ensure
// position + 1 lies within the reply.
int Word(std::string_view reply, int position) {
  auto b = [&](int i) { return static_cast<int>(static_cast<unsigned char>(reply[static_cast<std::size_t>(i - 1)])); };
  return b(position) | (b(position + 1) << 8);
}

// The month indexes the table unchecked, so it must already be 1 to 12.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Waits until the stopwatch shows more than `seconds`, serving the line meanwhile.
void WaitSeconds(int seconds) {
  ui::StartStopwatch();
  while (ui::ElapsedSeconds() <= seconds) platform::IdleWait(1);
}

}  // namespace

bool ParseClockReply(std::string_view reply, platform::DosDateTime& when) {
  // The last word starts at position 14, so 15 bytes are the least that can be read; a sixteenth
  // is accepted but not used.
  if (reply.size() < 15) return false;
  // Fields are gathered in a local, so a refused reply leaves the caller's `when` unchanged.
  platform::DosDateTime t;
  // Hour, minute, second, month and day are taken from their low bytes; the year whole.
  t.Hour = Word(reply, 2) & 0xFF;
  t.Minute = Word(reply, 4) & 0xFF;
  t.Second = Word(reply, 6) & 0xFF;
  t.Hundredths = 0;
  t.Year = Word(reply, 10);
  t.Month = Word(reply, 12) & 0xFF;
  t.Day = Word(reply, 14) & 0xFF;
  if (t.Hour > 23 || t.Minute > 59 || t.Second > 59) return false;
  if (t.Year < 1980 || t.Year > 2099 || t.Month < 1 || t.Month > 12) return false;
  // The month was checked just above, which makes the table lookup valid. 29 February passes in
  // 2024 but not in 2023.
  if (t.Day < 1 || t.Day > DaysInMonth(t.Year, t.Month)) return false;
  when = t;
  return true;
}

void SetClockFromBbs() {
  // With no port open, F4 does nothing.
  if (comm::SerialPort* port = session::ModemPort()) SetClockFromBbs(*port);
}

void SetClockFromBbs(comm::SerialPort& port) {
  con::WriteLineEnd();
  con::WriteText("Obtendo Horário..."_cp);
  con::WriteLineEnd();
  port.PutString("timer\r");
  WaitSeconds(3);
  // What the BBS said in the meantime is not part of the answer.
  std::uint8_t c = 0;
  port.GetChar(c);
  while (port.CharReady()) port.GetChar(c);
  // The request goes out after the drain, so the text discarded above is not searched for the 01h.
  port.PutChar(0x05);
  comm::DelimiterSet soh;
  soh.Add(0x01);
  c = 0;
  port.WaitForCharIn(soh, c, 2);
  // Without the 01h the bytes that follow are ordinary text, not a clock.
  const bool soh_seen = CommError == 0 && c == 0x01;
  ui::StartStopwatch();
  std::string reply;
  // Starts at 1, so it stays one ahead of the bytes read: the loop stops after 96 bytes, and 15
  // bytes leave it at 16, just enough to pass the test below.
  int count = 1;
  do {
    if (port.CharReady()) {
      port.GetChar(c);
      // Later bytes are still taken off the line, but only the first 16 are kept.
      if (reply.size() < 16) reply.push_back(static_cast<char>(c));
      ++count;
    } else {
      platform::IdleWait(1);
    }
  } while (count != 97 && ui::ElapsedSeconds() <= 8);
  platform::DosDateTime when;
  // A short, unmarked or impossible reply ends here, leaving the clock alone and sending no
  // closing carriage return.
  if (count < 16 || !soh_seen || !ParseClockReply(reply, when)) return;

  con::ClearWindow();
  con::WriteText(TwoDigits(when.Hour) + ":" + TwoDigits(when.Minute) + "  ");
  con::WriteLineEnd();
  con::WriteText(TwoDigits(when.Day) + "/" + TwoDigits(when.Month) + "/" + std::to_string(when.Year));
  con::WriteLineEnd();
  con::WriteText("Hora e Data ajustadas");
  con::WriteLineEnd();
  platform::HostClock::SetNow(when);
  port.PutChar('\r');
}

void SendChatFile(std::string_view name) {
  if (FileExists(name)) {
    AsciiSendQuiet(name);
    return;
  }
  ui::SaveScreen();
  ui::ClearDesktop();
  ui::OpenTextWindow(10, 70, 7, 12, "Chat Upload");
  con::WriteText("Arquivo ");
  con::WriteText(name);
  con::WriteText(" não encontrado"_cp);
  con::WriteLineEnd();
  ui::WaitKeyOrClick();
  ui::RestoreScreen();
}

void DosShell() {
  static constexpr std::string_view kLeaving = "Saindo para o DOS - digite EXIT para voltar para o Vorlink";
  ui::SaveScreen();
  con::ClearWindow();
  con::WriteText(kLeaving);
  con::WriteLineEnd();
  // The notice must be written out before the console is suspended for the shell.
  con::Flush();
  // The serial port stays open: its handler goes on receiving while the shell runs.
  con::Suspend();
  int result = platform::RunProgram(platform::CommandInterpreter(), kLeaving);
  con::Resume();
  // The code can be shown only once the console is back, and the key wait keeps it readable until
  // the saved screen covers it.
  if (result != 0) {
    con::WriteText("Erro:" + std::to_string(result));
    con::WriteLineEnd();
    ui::ReadKeyCode();
  }
  ui::RestoreScreen();
}

bool ConfirmExit() {
  ui::SaveScreen();
  ui::ClearDesktop();
  ui::OpenTextWindow(10, 70, 10, 15, "Saída"_cp);
  con::WriteLineEnd();
  con::WriteLineEnd();
  con::WriteText("         Você quer mesmo sair?(S/N)"_cp);
  con::WriteLineEnd();
  std::uint8_t key = 0;
  do {
    key = ui::ReadKeyCode();
    // Folds lower case to upper, so 's' counts as 'S'. Keys other than S and N just repeat the
    // loop.
    if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
  } while (key != 'S' && key != 'N');
  ui::RestoreScreen();
  return key == 'S';
}

void TerminalHelp() {
  // The opening blank row, these 17 entries and the two emulation lines fill 20 rows, leaving row
  // 21 for the 16550A notice. Added entries must still fit the window opened on rows 1 to 25.
  static constexpr std::string_view kLines[] = {
      "\r\n @Ctrl-F1@ para ler manual\r\n",
      " @F2@ para mandar seu nome\r\n",
      " @F3@ para mandar sua senha\r\n",
      " @F4@ para ajustar seu relógio com o da BBS\r\n"_cp,
      " @F5@ Inicia play do CD\r\n",
      " @F6@ Pára CD\r\n"_cp,
      " @F10@ Visualizador de textos\r\n",
      " @Page up@ para upload\r\n",
      " @Page down@ para download\r\n",
      " @ALT-F1@ até @ALT-F10@ envia CHAT.? correspondente\r\n"_cp,
      " @ALT-B@ histórico: linhas que rolaram da tela\r\n"_cp,
      " @ALT-L@ arquivo de log (grava o que chega)\r\n",
      " @ALT-=@ liga e desliga o doorway mode\r\n",
      " @ALT-D@ para voltar ao menu de discagem\r\n",
      " @ALT-H@ para desconectar da BBS\r\n",
      " @ALT-S@ saída para o DOS (Shell to DOS)\r\n"_cp,
      " @ALT-X@ para sair do Vorlink\r\n",
  };
  ui::SaveScreen();
  ui::ClearDesktop();
  ui::OpenTextWindow(10, 70, 1, 25, "VL Help - Terminal");
  for (std::string_view line : kLines) ui::WriteHighlighted(line);
  ui::WriteHighlighted(std::string(" Emulação: @"_cp) + std::string(platform::io::EmulationName(AnsiProfile())) +
                       "@ (vorlink.ini: emulation =\r\n");
  ui::WriteHighlighted(" vorlink ou ansi-bbs, ou no fim da linha number)\r\n");
  if (session::Has16550A) con::WriteText(" 16550A detectado.");
  ui::ReadKeyCode();
  ui::RestoreScreen();
}

}  // namespace term
