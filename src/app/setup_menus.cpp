/*
 * Asks the user for the program's settings through menus and line edits, and puts the answers
 * straight into the shared main record. SetupMenu leads to the three submenus, while ModemMenu can
 * also be called by itself with first_time set, which starts its menus on fixed defaults and
 * leaves the port alone. Later questions depend on earlier answers: the interrupt question starts
 * from the port just chosen. Small functions without side effects turn stored values into menu
 * items, which count from 1, and the menus turn the chosen items back into stored values.
 */
#include "app/setup_menus.h"

#include "app/exit_program.h"
#include "app/menu_call.h"
#include "app/modem_port.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "session/setup_record.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"

namespace app {
namespace con = platform::console;

namespace {

constexpr int kSpeedCount = static_cast<int>(std::size(kSpeeds));
constexpr int kDefaultSpeedItem = 3;  // 2400

// One yes/no question; a bell and the question again until the answer is S or N.
std::uint8_t AskYesNo(std::string_view question, std::uint8_t current) {
  // The position is kept so that a repeated question is written over the previous one instead of
  // further down.
  const int x = con::WhereX(), y = con::WhereY();
  for (;;) {
    con::GotoXY(x, y);
    con::WriteText(question);
    std::string answer = ui::EditLine(current ? "S" : "N", 1);
    // An empty answer becomes a space, which avoids indexing an empty string and leads to the bell
    // and another round.
    char c = answer.empty() ? ' ' : ui::UpperCaseText(answer)[0];
    if (c == 'S') return 1;
    if (c == 'N') return 0;
    con::WriteChar(0x07);
  }
}

}  // namespace

int InitialPortItem(bool first_time, std::uint16_t port_number) {
  if (first_time || port_number < 1 || port_number > 4) return 1;
  return port_number;
}

// The item is the table index plus one: 9600 is at index 4, so it gives item 5.
int InitialSpeedItem(bool first_time, std::int32_t port_speed) {
  if (first_time) return kDefaultSpeedItem;
  for (int i = 0; i < kSpeedCount; ++i)
    if (kSpeeds[i] == port_speed) return i + 1;
  return kDefaultSpeedItem;
}

// Only the exact text "AT DP" selects pulse; every other prefix, including a string the user
// typed, starts on item 2.
int InitialDiallingItem(bool first_time, std::string_view dial_prefix) {
  if (first_time) return 1;
  return dial_prefix == "AT DP" ? 1 : 2;
}

int InitialIrqItem(bool first_time, bool port_changed, std::uint16_t port_number, std::uint16_t port_irq) {
  const int usual = (port_number == 2 || port_number == 4) ? 2 : 3;  // line 3, or line 4 for COM1/COM3
  if (first_time || port_changed) return usual;
  for (int i = 0; i < 5; ++i)
    if (kIrqLines[i] == port_irq) return i + 1;
  return usual;
}

int InitialFlowItem(std::uint8_t flow_control) { return (flow_control >= 1 && flow_control <= 3) ? flow_control : 3; }

// A single digit is padded to fill the two-character field: 5 is shown as " 5".
std::string DialTimeText(std::uint8_t dial_time) {
  std::string digits = std::to_string(dial_time);
  if (digits.size() == 1) return " " + digits;
  return digits.substr(0, 2);
}

// Characters that are not digits count as 0, so " 5" and "5" both give 5, and an empty field gives
// 0. Only the first two characters are read, so the result never exceeds 99.
std::uint8_t DialTimeFromText(std::string_view text) {
  auto digit = [](char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; };
  if (text.size() >= 2) return static_cast<std::uint8_t>(10 * digit(text[0]) + digit(text[1]));
  if (text.size() == 1) return static_cast<std::uint8_t>(digit(text[0]));
  return 0;
}

// An empty path stays empty; a lone backslash would name the root directory instead.
std::string WithTrailingBackslash(std::string_view path) {
  std::string p(path);
  if (!p.empty() && p.back() != '\\') p.push_back('\\');
  return p;
}

void SetupMenu() {
  int choice;
  do {
    choice = Choose({"Modem", "Arquivos", "Outros", "Menu Principal"}, 1, "Configuração"_cp, "", "SETUP");
    if (choice == 1) ModemMenu(false);
    if (choice == 2) FilesMenu();
    if (choice == 3) OtherMenu();
  } while (choice != 4);
}

void ModemMenu(bool first_time) {
  session::SetupRecord& r = session::MainSetup();
  const int port = Choose({"COM 1", "COM 2", "COM 3", "COM 4"}, InitialPortItem(first_time, r.PortNumber), "Serial",
                          "Em que serial está seu modem?"_cp, "PORTA");
  // This has to be worked out before the next line overwrites the stored port number.
  const bool port_changed = port != r.PortNumber;
  r.PortNumber = static_cast<std::uint16_t>(port);

  const int speed =
      Choose({"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"},
             InitialSpeedItem(first_time, r.PortSpeed), "Velocidade", "Número de Bauds?"_cp, "VELOCIDADE");
  r.PortSpeed = kSpeeds[speed - 1];

  const int dialling = Choose({"Discagem por pulso", "Discagem por tons", "String de discagem"},
                              InitialDiallingItem(first_time, r.DialPrefix.view()), "Discagem", "", "DISCAGEM");
  if (dialling == 1) r.DialPrefix = "AT DP";
  if (dialling == 2) r.DialPrefix = "AT DT";
  // Items 1 and 2 replace the prefix outright, while this one offers the present prefix for
  // editing.
  if (dialling == 3) {
    ui::ClearDesktop();
    ui::OpenTextWindow(10, 75, 9, 18, "String de discagem");
    con::WriteLineEnd();
    con::WriteLineEnd();
    con::WriteText("String:");
    con::WriteLineEnd();
    r.DialPrefix = ui::EditLine(r.DialPrefix.view(), 30);
  }

  const int irq = Choose({"2", "3", "4", "5", "7"}, InitialIrqItem(first_time, port_changed, r.PortNumber, r.PortIrq),
                         "Interrupção"_cp, "Irq do modem?", "IRQ");
  r.PortIrq = kIrqLines[irq - 1];

  if (!first_time) {
    // The old port is closed before the new settings are used to open one. A port number of 0
    // after that ends the program, as it does at start-up.
    CloseModemPort();
    OpenModemPort(r);
    if (r.PortNumber == 0) ExitProgram();
  }
  session::SaveSetupModemMenu();
}

void FilesMenu() {
  session::SetupRecord& r = session::MainSetup();
  ui::OpenTextWindow(10, 75, 9, 18, "Arquivos");
  con::ClearWindow();
  con::WriteLineEnd();
  con::WriteText("Path para Download: ");
  r.DownloadPath = ui::EditLine(r.DownloadPath.view(), 30);
  // Saving here keeps the download path on record before the next question is asked.
  session::SaveSetup();
  con::WriteLineEnd();
  con::WriteLineEnd();
  con::WriteText("Path para Upload:   ");
  r.UploadPath = WithTrailingBackslash(ui::EditLine(r.UploadPath.view(), 30));
  session::SaveSetup();
}

void OtherMenu() {
  session::SetupRecord& r = session::MainSetup();
  ui::OpenTextWindow(10, 75, 9, 20, "Outros");
  con::WriteLineEnd();
  con::WriteLineEnd();
  con::WriteText("Tempo de discagem:");
  r.DialTime = DialTimeFromText(ui::EditLine(DialTimeText(r.DialTime), 2));
  con::WriteLineEnd();
  r.AutoLogin = AskYesNo("Autologin na Quiriba?(S/N)", r.AutoLogin);
  con::WriteLineEnd();
  r.RenameQwk = AskYesNo("Renomeia VORLI.QWK ?(S/N)", r.RenameQwk);
  con::WriteLineEnd();
  r.CrashRecovery = AskYesNo("Crash Recovery no Zmodem ?(S/N)", r.CrashRecovery);
  con::WriteLineEnd();
  con::WriteText("Nome:");
  r.UserName = ui::EditLine(r.UserName.view(), 30);
  con::WriteLineEnd();
  con::WriteText("Inicialização do Modem:"_cp);
  r.InitString = ui::EditLine(r.InitString.view(), 30);
  ui::HideCursor();
  // The item number is itself the stored value. A record holding 0 starts on item 3 and becomes 3
  // when that item is accepted.
  r.FlowControl = static_cast<std::uint8_t>(Choose({"Software Flow Control", "Hardware Flow Control", "Nenhum"},
                                                   InitialFlowItem(r.FlowControl), "Flow Control",
                                                   "Que flow control você quer?"_cp, "FLOW"));
  session::SaveSetup();
}

}  // namespace app
