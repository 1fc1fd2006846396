#include "app/program.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/detect_multitasker.h"
#include "app/exit_program.h"
#include "app/main_menu.h"
#include "app/modem_port.h"
#include "app/opening_picture.h"
#include "app/self_check.h"
#include "app/setup_menus.h"
#include "cdaudio/cd_audio.h"
#include "comm/port_driver.h"
#include "comm/serial_port.h"
#include "comm/tick_timer.h"
#include "comm/uart_driver.h"
#include "dial/phone_book.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/program_data.h"
#include "platform/dos/working_directory.h"
#include "platform/line/hayes_modem.h"
#include "platform/pc/com_ports.h"
#include "session/open_port.h"
#include "session/program_exit.h"
#include "session/setup_record.h"
#include "session/startup_state.h"
#include "ui/menu_box.h"
#include "ui/screen_utilities.h"
#include "ui/text_window.h"
#include "viewer/text_viewer.h"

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

// Each subsystem's own start-up step, in the fixed order. False when there is no
// terminal to take (the program would wait for keys that can never come).
bool StartSubsystems() {
  if (!con::Start()) return false;
  ui::SetHelpViewer([](std::string_view topic) { viewer::ShowHelpTopic(viewer::kHelpFileName, topic); });
  session::SetProgramExit(ExitProgram);
  ui::DetectMouse();
  cdaudio::InitCdAudio();
  comm::InitTickTimers();
  comm::InitPortDriver();
  comm::InitUartDriver();
  DetectMultitasker();
  return true;
}

void DrainPort() {
  comm::DelayMs(100);
  comm::SerialPort* port = session::ModemPort();
  if (port == nullptr) return;
  std::uint8_t c;
  while (port->CharReady()) port->GetChar(c);
}

}  // namespace

int VorlinkMain(const std::vector<std::string>& parameters) {
  // Before anything is shown: an altered program file ends here.
  if (!SelfCheckPasses()) {
    std::fprintf(stderr, "vorlink: o arquivo do programa foi alterado\n");
    return kSelfCheckFailed;
  }
  session::AutoDialHome = false;
  session::Redetect = false;
  const StartOption option = ParseCommandLine(parameters);
  if (option == StartOption::kHelp) return ParameterHelpAndEnd();
  if (option == StartOption::kVersion) {
    std::printf("%s\n", VersionLine().c_str());
    return 0;
  }

  // Every file the program names relative to its directory lands in its working directory.
  std::string home_error;
  if (!platform::EnterWorkingDirectory(home_error)) {
    std::fprintf(stderr, "vorlink: %s\n", home_error.c_str());
    return kNoWorkingDirectory;
  }
  platform::SetProgramDataDirs(platform::DefaultProgramDataDirs());

  // The PC's serial ports as the platform settings describe them, before the screen is
  // taken so that a bad settings file is reported on the plain terminal.
  std::string ports_error;
  platform::RegisterModemBackend();
  if (!platform::io::InstallFromFile(ports_error)) {
    std::fprintf(stderr, "vorlink: vorlink.ini: %s\n", ports_error.c_str());
    return kSettingsFailed;
  }
  if (!StartSubsystems()) {
    std::fprintf(stderr, "vorlink: a entrada e a saída precisam ser um terminal\n");
    return kNoTerminal;
  }
  if (option == StartOption::kManual) {
    session::SetDefaults();
    ModemMenu(true);
  }
  if (option == StartOption::kVorli) session::AutoDialHome = true;
  if (option == StartOption::kRedetecta) session::Redetect = true;

  ui::HideCursor();
  ui::AllocateScreenBuffer();
  session::OpenDirectoryFirst = true;
  ui::ClearDesktop();
  if (!session::AutoDialHome) {
    ShowOpeningPicture();
    ui::WaitKeyOrClick();
  }

  if (session::Redetect || session::LoadSetup() != 0) FirstRunSetup();
  OpenModemPort(session::MainSetup());
  if (session::MainSetup().PortNumber == 0) ExitProgram();
  dial::LoadPhoneBook(session::MainSetup().LongDistance != 0);
  DrainPort();

  con::SetWindow(1, 1, con::kColumns, con::kRows);
  con::SetForeground(ui::kWhite);
  con::SetBackground(ui::kBlack);
  con::ClearWindow();
  MainMenu();
  ExitProgram();
}

}  // namespace app
