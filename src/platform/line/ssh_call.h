// A call of the built-in modem through the system's ssh client: ssh runs on a pty of 80x24
// with terminal type "ansi", no escape character and the user's own keys, agent,
// configuration and known hosts; its prompts (host key, password) reach the terminal like
// the far side's text, and the user answers them there. The pty's line discipline is left
// as a terminal's until ssh takes it raw for the session, so that prompts can be edited.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/line/io_settings.h"

namespace platform {

// ssh's argument vector for a target: the program, the fixed options, the user's options,
// then the port and account of the target and, after "--", the host. Empty when the host
// or the account could be taken for an option or is otherwise not a plain name.
std::vector<std::string> SshArguments(const std::string& program, const io::DialTarget& target,
                                      const std::vector<std::string>& options);

class SshCall {
 public:
  SshCall() = default;
  ~SshCall();
  SshCall(const SshCall&) = delete;
  SshCall& operator=(const SshCall&) = delete;

  bool Start(const std::string& program, const io::DialTarget& target, const std::vector<std::string>& options,
             std::string& error);
  int fd() const { return fd_; }
  // Ends the call: the pty is closed (ssh sees the hang-up) and ssh is told to end.
  void HangUp(std::int64_t now_ms);
  // Whether ssh has ended and been collected; one that ignores the hang-up for two seconds
  // is killed.
  bool Gone(std::int64_t now_ms);

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
  std::int64_t hung_up_ms_ = -1;
};

}  // namespace platform
