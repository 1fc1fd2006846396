// The serial port the program has open and the modem object on it. The front-end opens
// and closes them (app/modem_port); the dialler, the terminal and transfers only borrow.
#pragma once

#include <memory>

#include "comm/serial_port.h"
#include "modem/modem.h"
#include "session/setup_record.h"

namespace session {

struct OpenPort {
  std::unique_ptr<comm::SerialPort> Port;
  std::unique_ptr<modem::Modem> Modem;
  SetupRecord Setup;  // the port's copy of the configuration, taken whole when it opened
};
// Never destroyed: at exit the port driver's handler closes every port still open, and a
// port object destroyed after it would close a record that is already gone.
OpenPort& TheOpenPort();

// The open port and its modem object; nullptr while no port is open (every user checks).
comm::SerialPort* ModemPort();
modem::Modem* ModemObject();
SetupRecord& PortSetup();
// The open port's UART is a 16550A (its FIFO is on).
extern bool Has16550A;

}  // namespace session
