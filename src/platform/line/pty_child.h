// A program started in its own session on a new pty, the master side of which the caller
// reads and writes. Shared by the exec line and the built-in modem's ssh calls.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {

struct PtyChildSetup {
  std::vector<std::string> Argv;                         // argv[0] is looked up on PATH; no shell is involved
  bool Raw = true;                                       // raw line discipline from the start, else the pty's defaults
  bool Ixon = false;                                     // the line discipline holds output on XOFF
  bool QuietStderr = true;                               // error output to /dev/null, else to the pty
  int Rows = 0, Columns = 0;                             // the window size the program reads (0: left unset)
  std::vector<std::pair<std::string, std::string>> Env;  // set or replaced in its environment
};

struct PtyChild {
  int Master = -1;  // non-blocking, close-on-exec
  pid_t Pid = -1;   // also its process group
};

// Starts the program. Fails with a message when no pty can be had or the program cannot be
// executed (the child's exec error is reported here, not as an early end of the line).
bool StartPtyChild(const PtyChildSetup& setup, PtyChild& out, std::string& error);

// Collects the child's exit status; with `kill`, ends its process group first and waits.
// Returns true once the child is gone (pid is then -1).
bool ReapPtyChild(pid_t& pid, bool kill);

}  // namespace platform
