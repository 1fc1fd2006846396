// The first-run dialogue with the modem search on COM1-COM4, and the opening and closing
// of the serial port the rest of the program uses (session/open_port.h holds it).
#pragma once

#include <cstdint>
#include <string>

#include "session/setup_record.h"

namespace app {

// Port 1-4: base address and default interrupt line.
std::uint16_t ComBase(std::uint16_t port);
std::uint16_t ComDefaultIrq(std::uint16_t port);
// The interrupt vector of an interrupt line 1-7.
constexpr std::uint8_t IrqVectorOf(std::uint16_t irq) { return static_cast<std::uint8_t>(0x08 + irq); }

// A product code (two characters of the answer to "at i0") and what it sets.
struct ProductCode {
  const char* Code;
  std::int32_t PortSpeed;
  std::int32_t ModemModel;
};
inline constexpr ProductCode kProductCodes[] = {
    {"12", 1200, 1200}, {"24", 2400, 2400}, {"96", 19200, 9600}, {"14", 38400, 14400}, {"28", 38400, 28800}};

// The first-run dialogue: name, modem search, three-way question; fills the main record
// and writes setup.cin.
void FirstRunSetup();
// Searches COM1-COM4; on success sets PortNumber, PortSpeed, ModemModel and PortIrq,
// otherwise PortNumber 0.
void ProbeModem(session::SetupRecord& record);
// Opens the configured port and prepares it (FIFO, flow control, initialisation string).
// When the record holds what cannot be used (port outside 1-4, an interrupt line other
// than 2, 3, 4, 5, 7, flow control above 3; 0 is none, as 3) it says so; without a usable port
// nothing stays open and ModemPort() stays none.
void OpenModemPort(const session::SetupRecord& record);
// Releases the modem object and the port object (closing the port).
void CloseModemPort();

}  // namespace app
