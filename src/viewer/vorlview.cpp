#include "viewer/vorlview.h"

#include <cstdio>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/program_data.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"
#include "viewer/text_viewer.h"

namespace viewer {
namespace con = platform::console;

int VorlviewMain(const std::vector<std::string>& arguments) {
  // Without a terminal no key could ever end the viewer.
  if (!con::Start()) {
    std::fprintf(stderr, "vorlview: a entrada e a saída precisam ser um terminal\n");
    return 1;
  }
  // "vorlview vorli.doc" shows the installed manual from any directory.
  platform::SetProgramDataDirs(platform::DefaultProgramDataDirs());
  ui::HideCursor();
  ui::ClearDesktop();
  bool insufficient = arguments.size() != 1;
  if (insufficient) {
    con::WriteText("Parametros insuficientes"_cp);
    con::WriteLineEnd();
  } else {
    TextViewer v(TextViewer::Flavour::kStandalone);
    std::string name = arguments.front().substr(0, kViewerLineWidth);
    if (v.LoadTextFile(name)) {
      v.ShowFirstPage();
      v.KeyLoop();
    }
  }
  ui::ClearDesktop();
  ui::ShowCursor();
  con::SetWindow(1, 1, con::kColumns, con::kRows);
  con::ClearWindow();
  con::Stop();
  // The desktop is cleared on the way out, so the message is repeated where it stays.
  if (insufficient) std::printf("Parametros insuficientes\n");
  return 0;
}

}  // namespace viewer
