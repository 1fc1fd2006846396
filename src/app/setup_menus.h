// The setup menus: the Modem, Files and Other menus under "Configuração". Each works on
// the main SetupRecord and saves it before returning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// Loop of the setup menu until "Menu Principal".
void SetupMenu();
// Port, speed, dialling and interrupt; reopens the port unless first time; saves.
void ModemMenu(bool first_time);
// Download and upload directories; saves after each.
void FilesMenu();
// Dial time, the three yes/no settings, name, initialisation string, flow control; saves.
void OtherMenu();

// Pieces of the menus' rules (also used by the tests).
// The initial items of the Modem menu's questions. Values outside their tables (a damaged
// setup.cin) start on the default item: port 1, speed "2400", the port's usual line.
int InitialPortItem(bool first_time, std::uint16_t port_number);
int InitialSpeedItem(bool first_time, std::int32_t port_speed);
int InitialDiallingItem(bool first_time, std::string_view dial_prefix);
int InitialIrqItem(bool first_time, bool port_changed, std::uint16_t port_number, std::uint16_t port_irq);
// FlowControl 1-3 is its own item; 0 and anything out of range start on "Nenhum".
int InitialFlowItem(std::uint8_t flow_control);
// The dial-time field: shown as two characters, read back as the menu says.
std::string DialTimeText(std::uint8_t dial_time);
std::uint8_t DialTimeFromText(std::string_view text);
// An upload directory gets a trailing backslash.
std::string WithTrailingBackslash(std::string_view path);

inline constexpr std::int32_t kSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr std::uint16_t kIrqLines[] = {2, 3, 4, 5, 7};

}  // namespace app
