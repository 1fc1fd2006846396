// A termination signal while a port is open and the console has the terminal: the terminal
// comes back at once, the program ends at its next service point with its exit handlers
// run (the port is closed, so DTR drops on the line), and it still ends by that signal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/console/console.h"
#include "port_fixture.h"

namespace comm {
namespace {

// The modem-control lines as the UART drives them, written to a pipe the parent reads
// after the child has gone ('1' DTR on, '0' DTR off).
class DtrReportingLine : public testsupport::ScriptedLine {
 public:
  explicit DtrReportingLine(int fd) : fd_(fd) {}
  void SetControl(bool dtr, bool rts) override {
    ScriptedLine::SetControl(dtr, rts);
    const char c = dtr ? '1' : '0';
    if (c != last_) {
      last_ = c;
      (void)!::write(fd_, &c, 1);
    }
  }

 private:
  int fd_;
  char last_ = 0;
};

using TerminationSignal = PortFixture;

TEST_F(TerminationSignal, ClosesOpenPortsAndEndsByTheSignal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios original{};
    ASSERT_EQ(::tcgetattr(slave, &original), 0);
    int lines[2];
    ASSERT_EQ(::pipe(lines), 0);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(lines[0]);
      ::close(master);
      platform::io::AttachBackend(0, std::make_unique<DtrReportingLine>(lines[1]));
      auto port = SerialPort::InitDefault(0, 9600);
      if (!port || !platform::console::StartOn(slave, slave)) ::_exit(10);
      ::raise(sig);
      termios now{};
      ::tcgetattr(slave, &now);
      if (!(now.c_lflag & ICANON)) ::_exit(11);  // not given back at once
      if (port->Port == nullptr) ::_exit(12);    // closed inside the handler
      for (int i = 0; i < 100000; ++i) platform::ServicePoint();
      ::_exit(13);  // never ended
    }
    ::close(lines[1]);
    // Drain the terminal while waiting for the child, so that its drawing never blocks.
    int status = 0;
    for (int guard = 0; guard < 2000 && ::waitpid(pid, &status, WNOHANG) != pid; ++guard) {
      char buf[4096];
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) (void)!::read(master, buf, sizeof buf);
    }
    std::string dtr;
    char c;
    while (::read(lines[0], &c, 1) == 1) dtr.push_back(c);
    termios after{};
    ::tcgetattr(slave, &after);
    ::close(lines[0]);
    ::close(master);
    ::close(slave);

    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << ": exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(dtr.ends_with("10")) << "signal " << sig
                                     << ": DTR raised at open, dropped by the exit handler: " << dtr;
    EXPECT_EQ(after.c_lflag, original.c_lflag) << "signal " << sig;
    EXPECT_EQ(after.c_iflag, original.c_iflag) << "signal " << sig;
  }
}

}  // namespace
}  // namespace comm
