/*
 * Chooses between the session's port and a substitute one, and drops the call on whichever is in
 * force.
 */
#include "term/line.h"

#include "comm/tick_timer.h"
#include "modem/modem.h"
#include "session/open_port.h"

namespace term {

namespace {
comm::SerialPort* port_override = nullptr;
}  // namespace

comm::SerialPort* LinePort() { return port_override != nullptr ? port_override : session::ModemPort(); }
void SetLinePort(comm::SerialPort* port) { port_override = port; }

void HangUpLine() {
  // A substitute port bypasses the modem object even when one exists, so the DTR pulse below
  // reaches the substitute.
  if (port_override == nullptr && session::ModemObject() != nullptr) {
    session::ModemObject()->HangUp(0, true);
    return;
  }
  comm::SerialPort* port = LinePort();
  if (port == nullptr) return;
  port->SetDtr(false);
  comm::DelayTicks(modem::Modem::kHangUpDtrTicks);
  port->SetDtr(true);
}

}  // namespace term
