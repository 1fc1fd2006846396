// exec: a command started on a pty whose input and output are the line. The command runs
// through /bin/sh -c in its own session, with the pty in raw mode and its error output
// sent to /dev/null (so that status messages of a transfer program stay off the line).
// While it runs the far side shows CTS, DSR and carrier; when it ends they drop. Raising
// DTR again after that starts the command again.
#include "platform/line/far_side_window.h"
#include "platform/line/fd_line.h"
#include "platform/line/pty_child.h"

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
    PtyChildSetup setup;
    setup.Argv = {"/bin/sh", "-c", command_};
    setup.Ixon = ixon_;
    // A command that asks its terminal's size learns the window the program shows, not 0x0.
    setup.Rows = kFarSideRows;
    setup.Columns = kFarSideColumns;
    PtyChild child;
    if (!StartPtyChild(setup, child, error)) return false;
    pid_ = child.Pid;
    Adopt(child.Master);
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
  void Reap(bool force) { ReapPtyChild(pid_, force); }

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
