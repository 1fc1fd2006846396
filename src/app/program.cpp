#include "app/program.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/detect_multitasker.h"
#include "app/opening_picture.h"
#include "app/self_check.h"
#include "app/setup_record.h"
#include "app/startup_state.h"
#include "platform/console.h"
#include "platform/cp860.h"

namespace app {
namespace con = platform::console;

namespace {

// The help stays on the user's terminal after the program ends, so it is printed there
// as well as drawn into the screen.
int ParameterHelpAndEnd() {
  ShowParameterHelp();
  for (std::string_view row : ParameterHelpRows()) std::printf("%s\n", platform::Cp860ToUtf8(row).c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int VorlinkMain(const std::vector<std::string>& parameters) {
  // Before anything is shown: an altered program file ends here.
  if (!SelfCheckPasses()) {
    std::fprintf(stderr, "vorlink: o arquivo do programa foi alterado\n");
    return kSelfCheckFailed;
  }
  AutoDialHome = false;
  Redetect = false;
  StartOption option = ParseCommandLine(parameters);
  if (option == StartOption::kHelp) return ParameterHelpAndEnd();
  con::Start();
  DetectMultitasker();
  if (option == StartOption::kVorli) AutoDialHome = true;
  if (option == StartOption::kRedetecta) Redetect = true;
  OpenDirectoryFirst = true;
  if (!AutoDialHome) {
    ShowOpeningPicture();
    con::ReadKey();
  }
  con::Stop();
  return 0;
}

}  // namespace app
