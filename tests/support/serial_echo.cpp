/*
 * Sending and receiving share one loop, so echoed bytes are drained while later ones still go out.
 * It ends when as many bytes have returned as data holds, or on timeout; the contents are not
 * compared here.
 */
#include "support/serial_echo.h"

#include <algorithm>

#include "comm/comm_error.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "support/random_bytes.h"

namespace testsupport {

EchoResult EchoThrough(comm::SerialPort& port, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& back,
                       std::int64_t limit_ms) {
  EchoResult e;
  std::vector<std::uint8_t> buf(8192);
  const std::int64_t start = platform::HostClock::MonotonicMs();
  while (e.Received < data.size()) {
    bool did = false;
    if (e.Sent < data.size()) {
      const std::uint16_t room = port.OutBuffFree();
      if (room > 0) {
        // Capped by room, a 16-bit value, so the cast cannot cut it.
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(room, data.size() - e.Sent));
        std::uint16_t sent = 0;
        port.PutBlock(data.data() + e.Sent, n, sent);
        e.Sent += sent;
        did = sent > 0;
      }
    }
    if (port.InBuffUsed() > 0) {
      std::uint16_t n = 0;
      port.GetBlock(buf.data(), static_cast<std::uint16_t>(buf.size()), n, {});
      // The read asks for the whole 8192-byte buffer however little is waiting, so a short block
      // is expected and not recorded.
      if (CommError != 0 && !comm::IsCode(CommError, comm::kErrBlockShort) && e.FirstError == 0)
        e.FirstError = CommError;
      back.insert(back.end(), buf.begin(), buf.begin() + n);
      e.Received += n;
      did = did || n > 0;
    }
    // Waits only when neither direction moved a byte.
    if (!did) platform::IdleWait(1);
    e.ElapsedMs = platform::HostClock::MonotonicMs() - start;
    if (e.ElapsedMs > limit_ms) {
      e.TimedOut = true;
      break;
    }
  }
  return e;
}

std::vector<std::uint8_t> EchoTestData(std::size_t n, bool avoid_flow_bytes) {
  auto v = support::RandomBytes<std::vector<std::uint8_t>>(n, 1);
  if (avoid_flow_bytes) {
    for (auto& b : v)
      if (b == 0x11 || b == 0x13) ++b;
  }
  return v;
}

}  // namespace testsupport
