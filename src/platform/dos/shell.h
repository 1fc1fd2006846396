// Program execution for the DOS shell: the user's command interpreter runs on the host
// terminal while the program waits for it. The wait keeps passing through service points,
// so the serial line goes on being served (received bytes reach the port's ring) while the
// interpreter runs. The caller hands the terminal over (console Suspend/Resume) around it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The command interpreter: COMSPEC, else SHELL, else /bin/sh (unset or empty counts as
// absent).
std::string CommandInterpreter();

// Runs the program (a path, or a name looked up on PATH) with an empty command line and
// waits for it to end. The result is 0 when it started (whatever it returned), otherwise a
// DOS-style start error: 2 no such program, 5 access denied, 8 not enough memory,
// 11 not an executable.
// `banner` (UTF-8), when not empty, is written to the host terminal first, so that the user
// sees it above the program's own output.
int RunProgram(const std::string& program, std::string_view banner = {});

}  // namespace platform
