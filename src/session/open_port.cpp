/*
 * Keeps the open port's state in one heap object made on first use; the accessors lend pointers
 * into it.
 */
#include "session/open_port.h"

namespace session {

OpenPort& TheOpenPort() {
  static auto* open_port = new OpenPort;
  return *open_port;
}

comm::SerialPort* ModemPort() { return TheOpenPort().Port.get(); }
modem::Modem* ModemObject() { return TheOpenPort().Modem.get(); }
SetupRecord& PortSetup() { return TheOpenPort().Setup; }

bool Has16550A = false;

}  // namespace session
