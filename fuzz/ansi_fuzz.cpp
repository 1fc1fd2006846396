// Remote input into the ANSI emulator: whatever arrives, the cursor stays inside the
// output window, the parameter text within its bound and the state machine in its states.
#include <cstdint>
#include <cstdlib>

#include "platform/console/console.h"
#include "term/ansi_emulator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace con = platform::console;
  term::ResetAnsiEmulator();
  // The first byte picks the window: the terminal's 24 rows or the whole screen.
  con::SetWindow(1, 1, 80, size > 0 && (data[0] & 1) ? 24 : 25);
  con::SetTextAttr(0x07);
  for (size_t i = 0; i < size; ++i) {
    term::AnsiWrite(data[i]);
    con::Rect w = con::Window();
    int x = con::WhereX(), y = con::WhereY();
    if (x < 1 || y < 1 || x > w.x2 - w.x1 + 1 || y > w.y2 - w.y1 + 1) std::abort();
    if (term::AnsiParams.size() > term::kAnsiParamsMax || term::AnsiState > term::kAnsiControl) std::abort();
  }
  return 0;
}
