/*
 * Asks for DESQview first and for Windows only when DESQview does not answer, so at most one of
 * the two flags ends up true.
 */
#include "app/detect_multitasker.h"

#include "platform/dos/multitasker.h"
#include "session/startup_state.h"

namespace app {

void DetectMultitasker() {
  namespace mt = platform::multitasker;
  session::UnderWindows = false;
  session::MultitaskerVersion = 0;
  std::uint16_t bx = 0;
  if (mt::DesqviewQuery(&bx) != 0xFF) {
    session::UnderDesqview = true;
    session::MultitaskerVersion = bx;
    mt::DesqviewApiLevel(0x0200);  // the DESQview 2.00 interface; Windows is not asked then
    return;
  }
  session::UnderDesqview = false;
  std::uint16_t ax = mt::WindowsQuery();
  std::uint8_t al = static_cast<std::uint8_t>(ax);
  // These four AL values count as no Windows, and the version then stays 0.
  if (al != 0x00 && al != 0x80 && al != 0x01 && al != 0xFF) {
    session::UnderWindows = true;
    // Swaps the bytes to put the major version high: AX 0A03h is stored as 030Ah.
    session::MultitaskerVersion = static_cast<std::uint16_t>((ax << 8) | (ax >> 8));
  }
}

}  // namespace app
