// The serial line the terminal and the dialler borrow: the port opened by the port set-up
// code and the modem's hang-up by dropping DTR. Neither is owned here.
#pragma once

#include "comm/serial_port.h"

namespace term {

// The open port (the one the port set-up code opened), or none while no port is open:
// then keys go nowhere and nothing arrives.
comm::SerialPort* LinePort();
// Tests put a port double in its place (nullptr gives the real one back).
void SetLinePort(comm::SerialPort* port);

// Hangs up by dropping DTR: the modem object's hang-up, or on a port without one (a test
// double) DTR low for 8 ticks and high again.
void HangUpLine();

}  // namespace term
