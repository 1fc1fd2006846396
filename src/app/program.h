// The program body of vorlink: start-up in its order, the command line, the opening
// picture, the configuration, the port, the dialling directory and the main menu.
#pragma once

#include <string>
#include <vector>

namespace app {

// Runs the program; returns the exit code when it ends without ExitProgram (the
// parameter help, the version, a failed self-check, no working directory, unusable
// platform settings).
int VorlinkMain(const std::vector<std::string>& parameters);

// The exit code of a failed self-check.
inline constexpr int kSelfCheckFailed = 1;
// The exit code when the platform settings (vorlink.ini) cannot be used.
inline constexpr int kSettingsFailed = 1;
// Exit code when the working directory cannot be made or entered.
inline constexpr int kNoWorkingDirectory = 1;
// Exit code when standard input or output is no terminal.
inline constexpr int kNoTerminal = 1;

}  // namespace app
