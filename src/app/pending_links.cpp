// Weak stand-ins for services whose owners have not landed them yet; each gives way to the
// real definition as soon as that links in. Delete each one when its owner lands it.
#include "app/pending_links.h"

namespace app {

// Without the modem search the program goes straight on with COM1 in memory.
__attribute__((weak)) void FirstRunSetup() {
  SetupRecord& r = MainSetup();
  SetDefaults(r);
  r.PortNumber = 1;
  r.PortSpeed = 38400;
  r.PortIrq = 4;
  r.FlowControl = 2;
}
__attribute__((weak)) void OpenModemPort(const SetupRecord&) {}
__attribute__((weak)) void CloseModemPort() {}
__attribute__((weak)) comm::SerialPort* ModemPort() { return nullptr; }

// Without the menu box every menu takes its last item (the main menu leaves the program).
__attribute__((weak)) int Choose(std::initializer_list<std::string_view> items, int, std::string_view,
                                 std::string_view, std::string_view) {
  return static_cast<int>(items.size());
}

}  // namespace app

namespace dial {
__attribute__((weak)) void DirectoryScreen() {}
}  // namespace dial
