/*
 * Launches a program on the slave side of a new pseudo-terminal, hands the caller the master
 * descriptor and process id, and collects the process when asked. The program path and the
 * argument and environment arrays are built before the fork, so the child allocates nothing. The
 * parent then blocks on a pipe until the exec has succeeded or failed. Each failure path closes
 * what was opened so far and leaves the output struct untouched.
 */
#include "platform/line/pty_child.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

// The program's path, found on PATH here rather than in the child, where only
// async-signal-safe calls may run between fork and exec.
std::string FindProgram(const std::string& name) {
  // A name with a slash is taken as given; if it cannot be run, the exec error comes back through
  // the pipe.
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The <= lets an empty last entry through: "/bin:" has size 5 and the second round starts at 5,
  // which yields the current directory.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    bool replaced = false;
    for (const auto& [name, value] : changes) {
      const std::size_t n = name.size();
      // The '=' must follow directly, so a change to TERM does not drop TERMINFO.
      if (std::strncmp(*e, name.c_str(), n) == 0 && (*e)[n] == '=') replaced = true;
    }
    if (!replaced) env.emplace_back(*e);
  }
  for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
  return env;
}

// The pointers refer to the strings' own buffers, so the vector passed in must stay alive and
// unchanged until the exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

bool StartPtyChild(const PtyChildSetup& setup, PtyChild& out, std::string& error) {
  if (setup.Argv.empty()) {
    error = "no program to start";
    return false;
  }
  const std::string program = FindProgram(setup.Argv[0]);
  if (program.empty()) {
    error = setup.Argv[0] + ": not found";
    return false;
  }
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    error = std::string("cannot open a pty: ") + std::strerror(errno);
    if (master >= 0) ::close(master);
    return false;
  }
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) {
    error = std::string("cannot name the pty: ") + std::strerror(errno);
    ::close(master);
    return false;
  }
  // Opened before the fork so that modes and window size are set before the program can read them.
  // O_NOCTTY keeps this process from acquiring the terminal; the child claims it after setsid.
  const int slave = ::open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) {
    error = std::string("cannot open ") + name + ": " + std::strerror(errno);
    ::close(master);
    return false;
  }
  termios t{};
  ::tcgetattr(slave, &t);
  if (setup.Raw) ::cfmakeraw(&t);
  // A peer that obeys XON/XOFF: the pty's line discipline holds its output on XOFF.
  if (setup.Ixon) t.c_iflag |= IXON;
  ::tcsetattr(slave, TCSANOW, &t);
  if (setup.Rows > 0 && setup.Columns > 0) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(setup.Rows);
    ws.ws_col = static_cast<unsigned short>(setup.Columns);
    ::ioctl(slave, TIOCSWINSZ, &ws);
  }
  std::vector<std::string> args = setup.Argv;
  std::vector<char*> argv = Pointers(args);
  std::vector<std::string> env = Environment(setup.Env);
  std::vector<char*> envp = Pointers(env);
  // The child reports a failed exec through this pipe; a successful one closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("cannot start ") + setup.Argv[0] + ": " + std::strerror(errno);
    ::close(slave);
    ::close(master);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start ") + setup.Argv[0] + ": " + std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    ::close(slave);
    ::close(master);
    return false;
  }
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    if (setup.QuietStderr) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
    } else {
      ::dup2(slave, 2);
    }
    ::close(master);
    // A slave numbered 0 to 2 is itself one of the standard streams by now, and closing it would
    // take that stream away.
    if (slave > 2) ::close(slave);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    // Saved first, because the write may change errno.
    const int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  ::close(slave);
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // A successful exec closes the last write end and the read returns 0; a whole int means the exec
  // failed.
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    error = "cannot run " + program + ": " + std::strerror(child_errno);
    pid_t gone = pid;
    ReapPtyChild(gone, true);
    ::close(master);
    return false;
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  out.Master = master;
  out.Pid = pid;
  return true;
}

bool ReapPtyChild(pid_t& pid, bool kill) {
  if (pid <= 0) return true;
  // The negative pid addresses the whole group, which setsid made the child's own, so processes it
  // started there end too.
  if (kill) ::kill(-pid, SIGKILL);
  int status = 0;
  pid_t r;
  do {
    // Without kill, waitpid returns 0 while the child still runs, so pid stays as it is and the
    // result is false.
    r = ::waitpid(pid, &status, kill ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // ECHILD means there is no such child left to collect, which counts as gone.
  if (r == pid || (r < 0 && errno == ECHILD)) pid = -1;
  return pid < 0;
}

}  // namespace platform
