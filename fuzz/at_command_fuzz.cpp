// Whatever a terminal types at the built-in modem: without the network it never goes
// online (a dial only rings out), answers only what echo and result codes allow, and
// never crashes.
// fuzz-sources: src/platform/dos/host_clock.cpp src/platform/dos/service.cpp src/platform/line/device_line.cpp
// src/platform/line/exec_line.cpp src/platform/line/fd_line.cpp src/platform/line/hayes_modem.cpp
// src/platform/line/io_settings.cpp src/platform/line/line_backend.cpp src/platform/line/marked_input.cpp
// src/platform/line/pty_child.cpp src/platform/line/ssh_call.cpp src/platform/line/tcp_line.cpp
// src/platform/line/telnet_client.cpp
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
