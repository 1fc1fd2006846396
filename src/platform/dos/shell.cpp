/*
 * Starts one program on the host terminal and blocks until it ends, while the pollers go on
 * running. RunProgram writes the banner, ignores the keyboard signals, spawns the child, then
 * alternates a non-blocking waitpid with IdleWait. The earlier signal actions come back on both
 * paths, failed start or finished child. Only a failed spawn goes through DosCodeOf; the child's
 * own exit status is dropped.
 */
#include "platform/dos/shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos/service.h"

extern char** environ;

namespace platform {
namespace {

int DosCodeOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 2;
    case EACCES:
    case EPERM:
    case EISDIR: return 5;
    case ENOMEM:
    case EAGAIN:
    case E2BIG: return 8;
    case ENOEXEC: return 11;
    default: return 31;  // general failure
  }
}

// The pointer refers to the environment itself, so CommandInterpreter copies it into a string at
// once.
const char* NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

}  // namespace

std::string CommandInterpreter() {
  if (const char* v = NonEmptyEnv("COMSPEC")) return v;
  if (const char* v = NonEmptyEnv("SHELL")) return v;
  return "/bin/sh";
}

int RunProgram(const std::string& program, std::string_view banner) {
  if (program.empty()) return 2;
  if (!banner.empty() && ::isatty(STDOUT_FILENO)) {
    std::string text = std::string(banner) + "\r\n";
    // write may take only part of the text, so the loop resumes at the first unsent byte.
    for (std::size_t at = 0; at < text.size();) {
      ssize_t n = ::write(STDOUT_FILENO, text.data() + at, text.size() - at);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) at += static_cast<std::size_t>(n);
    }
  }
  // As a shell's parent does: keyboard signals belong to the child while it runs.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {
  }, old_quit{};
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTSTP);
  sigaddset(&defaults, SIGTTIN);
  sigaddset(&defaults, SIGTTOU);
  // Ignored signals stay ignored across exec, so without this reset the child would inherit
  // SIG_IGN for SIGINT and SIGQUIT and Ctrl-C could not stop it.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  int err = program.find('/') != std::string::npos ? posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, environ)
                                                   : posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);

  int result = 0;
  if (err != 0) {
    result = DosCodeOf(err);
  } else {
    for (;;) {
      int status = 0;
      pid_t done = ::waitpid(pid, &status, WNOHANG);
      // waitpid gives 0 while the child runs; an error other than EINTR also ends the loop, since
      // no later call could collect the child.
      if (done == pid || (done < 0 && errno != EINTR)) break;
      // The line and the UART models keep running while the interpreter has the terminal.
      IdleWait(10);
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

}  // namespace platform
