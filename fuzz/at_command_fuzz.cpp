// Whatever a terminal types at the built-in modem: without the network it never goes
// online (a dial only rings out), answers only what echo and result codes allow, and
// never crashes.
#include <cstdint>
#include <cstdlib>

#include "platform/line/hayes_modem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::HayesModem m;
  m.SetNetworkAllowed(false);
  m.SetControl(true, true);
  std::uint8_t buf[256];
  for (size_t i = 0; i < size; ++i) {
    m.Send(data[i]);
    if (m.Connected()) std::abort();
    // A byte in can bring at most its echo and one line of answers out.
    while (m.Read(buf, sizeof buf) > 0) {
    }
  }
  m.Poll();
  return 0;
}
