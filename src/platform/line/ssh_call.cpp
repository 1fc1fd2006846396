#include "platform/line/ssh_call.h"

#include <unistd.h>

#include <csignal>

#include "platform/line/far_side_window.h"
#include "platform/line/pty_child.h"

namespace platform {

std::vector<std::string> SshArguments(const std::string& program, const io::DialTarget& target,
                                      const std::vector<std::string>& options) {
  std::string host;
  int port = 0;
  // The target came through the same checks when it was read; they are repeated here
  // because this is where a bad name would turn into an option of ssh's.
  if (!io::ParseHostPort(target.Host, 0, host, port) || host != target.Host) return {};
  if (!target.User.empty() && !io::ValidUser(target.User)) return {};
  if (target.Port < 0 || target.Port > 65535) return {};
  // -e none: no escape character, so every byte typed reaches the far side; -t: a remote
  // terminal even with a forced command.
  std::vector<std::string> argv = {program, "-e", "none", "-t"};
  argv.insert(argv.end(), options.begin(), options.end());
  if (target.Port != 0) argv.insert(argv.end(), {"-p", std::to_string(target.Port)});
  if (!target.User.empty()) argv.insert(argv.end(), {"-l", target.User});
  argv.insert(argv.end(), {"--", target.Host});
  return argv;
}

SshCall::~SshCall() {
  if (fd_ >= 0) ::close(fd_);
  ReapPtyChild(pid_, true);
}

bool SshCall::Start(const std::string& program, const io::DialTarget& target, const std::vector<std::string>& options,
                    std::string& error) {
  PtyChildSetup setup;
  setup.Argv = SshArguments(program, target, options);
  if (setup.Argv.empty()) {
    error = "not a host name: " + target.Host;
    return false;
  }
  setup.Raw = false;
  setup.QuietStderr = false;  // ssh's prompts and messages are for the user
  setup.Rows = kFarSideRows;
  setup.Columns = kFarSideColumns;
  setup.Env = {{"TERM", "ansi"}};
  PtyChild child;
  if (!StartPtyChild(setup, child, error)) return false;
  fd_ = child.Master;
  pid_ = child.Pid;
  return true;
}

void SshCall::HangUp(std::int64_t now_ms) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ > 0 && hung_up_ms_ < 0) ::kill(-pid_, SIGHUP);
  hung_up_ms_ = now_ms;
}

bool SshCall::Gone(std::int64_t now_ms) {
  const bool stubborn = hung_up_ms_ >= 0 && now_ms - hung_up_ms_ >= 2000;
  return ReapPtyChild(pid_, stubborn);
}

}  // namespace platform
