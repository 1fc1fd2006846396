#include "session/open_port.h"

namespace session {

OpenPort& TheOpenPort() {
  static auto* open_port = new OpenPort;
  return *open_port;
}

comm::SerialPort* ModemPort() { return TheOpenPort().port.get(); }
modem::Modem* ModemObject() { return TheOpenPort().modem.get(); }
SetupRecord& PortSetup() { return TheOpenPort().setup; }

bool Has16550A = false;

}  // namespace session
