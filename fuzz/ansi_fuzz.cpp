// Remote input into the ANSI emulator, either emulation: whatever arrives, the cursor stays
// inside the output window, the parameter text and the answers within their bounds and the
// state machine in its states; what scrolls off goes to the scrollback.
// fuzz-sources: src/platform/console/console.cpp src/platform/console/console_host.cpp src/platform/console/cp860.cpp
// src/platform/console/doorway_filter.cpp src/platform/console/key_decoder.cpp src/platform/console/screen_renderer.cpp
// src/platform/console/terminal_caps.cpp src/platform/dos/dos_file.cpp src/platform/dos/host_clock.cpp
// src/platform/dos/service.cpp src/term/ansi_bbs_emulator.cpp src/term/ansi_emulator.cpp src/term/capture_log.cpp
// src/term/scrollback.cpp src/ui/screen_utilities.cpp src/ui/text_window.cpp
#include <cstdint>
#include <cstdlib>

#include "platform/console/console.h"
#include "term/ansi_bbs_emulator.h"
#include "term/ansi_emulator.h"
#include "term/scrollback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace con = platform::console;
  term::ResetAnsiEmulator();
  // The first byte picks the window (the terminal's 24 rows or the whole screen) and the
  // emulation.
  con::SetWindow(1, 1, 80, size > 0 && (data[0] & 1) ? 24 : 25);
  con::SetTextAttr(0x07);
  con::SetScrollOffHook(term::KeepScrolledRow);
  term::SetAnsiProfile(size > 0 && (data[0] & 2) ? platform::io::Emulation::kAnsiBbs
                                                 : platform::io::Emulation::kVorlink);
  for (size_t i = 0; i < size; ++i) {
    term::AnsiWrite(data[i]);
    con::Rect w = con::Window();
    int x = con::WhereX(), y = con::WhereY();
    if (x < 1 || y < 1 || x > w.X2 - w.X1 + 1 || y > w.Y2 - w.Y1 + 1) std::abort();
    if (term::AnsiParams.size() > term::kAnsiParamsMax || term::AnsiState > term::kAnsiControl) std::abort();
    if (term::AnsiBbsAnswers().size() > 256) std::abort();
    term::AnsiBbsAnswers().clear();  // as the terminal loop sends them
  }
  if (term::TerminalScrollback().Size() > term::Scrollback::kCapacity) std::abort();
  return 0;
}
