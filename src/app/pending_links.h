// Services of other parts of the program that are called here by their names; until their
// owners land them, weak stand-ins (pending_links.cpp) keep the program linking and running.
#pragma once

#include "app/setup_record.h"

namespace comm {
class SerialPort;
}

namespace app {
void FirstRunSetup();
void OpenModemPort(const SetupRecord& record);
void CloseModemPort();
comm::SerialPort* ModemPort();
}  // namespace app

#include "app/menu_call.h"

namespace dial {
void DirectoryScreen();
}  // namespace dial
