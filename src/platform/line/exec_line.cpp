// exec: a command started on a pty whose input and output are the line. The command runs
// through /bin/sh -c in its own session, with the pty in raw mode and its error output
// sent to /dev/null (so that status messages of a transfer program stay off the line).
// While it runs the far side shows CTS, DSR and carrier; when it ends they drop. Raising
// DTR again after that starts the command again.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/line/far_side_window.h"
#include "platform/line/fd_line.h"

namespace platform {
namespace {

class ExecLine : public FdLine {
 public:
  ExecLine(std::string command, bool obey_xon) : command_(std::move(command)), ixon_(obey_xon) {}
  ~ExecLine() override {
    CloseFd();
    Reap(true);
  }

  bool Start(std::string& error) {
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
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
      error = std::string("cannot open ") + name + ": " + std::strerror(errno);
      ::close(master);
      return false;
    }
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    // A peer that obeys XON/XOFF: the pty's line discipline holds its output on XOFF.
    if (ixon_) t.c_iflag |= IXON;
    ::tcsetattr(slave, TCSANOW, &t);
    // A command that asks its terminal's size (an ssh client passes it on) learns the window
    // the program shows, not 0x0.
    winsize ws{};
    ws.ws_col = kFarSideColumns;
    ws.ws_row = kFarSideRows;
    ::ioctl(slave, TIOCSWINSZ, &ws);
    const pid_t pid = ::fork();
    if (pid < 0) {
      error = std::string("cannot start the command: ") + std::strerror(errno);
      ::close(slave);
      ::close(master);
      return false;
    }
    if (pid == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      ::close(master);
      if (slave > 2) ::close(slave);
      ::signal(SIGPIPE, SIG_DFL);
      ::execl("/bin/sh", "sh", "-c", command_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(slave);
    pid_ = pid;
    Adopt(master);
    return true;
  }

  bool Poll() override {
    const bool did = FdLine::Poll();
    if (!Open() && pid_ > 0) Reap(false);
    return did;
  }

 private:
  void Lost() override { Reap(false); }
  void Relink() override {
    std::string ignored;
    if (pid_ <= 0) Start(ignored);
  }

  // Collects the command's exit; `force` ends it first (the line is being taken down).
  void Reap(bool force) {
    if (pid_ <= 0) return;
    if (force) ::kill(-pid_, SIGKILL);
    int status = 0;
    if (::waitpid(pid_, &status, force ? 0 : WNOHANG) == pid_) pid_ = -1;
  }

  std::string command_;
  bool ixon_;
  pid_t pid_ = -1;
};

}  // namespace

// args: the command, optionally preceded by "-xon" (the peer obeys XON/XOFF).
std::unique_ptr<LineBackend> MakeExecLine(const std::string& args, std::string& error) {
  std::string command = args;
  bool xon = false;
  if (command.rfind("-xon ", 0) == 0) {
    xon = true;
    command = command.substr(5);
  }
  if (command.find_first_not_of(" \t") == std::string::npos) {
    error = "exec needs a command";
    return nullptr;
  }
  auto line = std::make_unique<ExecLine>(command, xon);
  if (!line->Start(error)) return nullptr;
  return line;
}

}  // namespace platform
