// The console on a terminal: a pty stands for the user's terminal, the test reads what the
// program sends to it and types into it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/host_clock.h"
#include "support/virtual_clock.h"

namespace con = platform::console;
using platform::HostClock;

namespace {

class ConsoleOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    con::ResetHeadless();
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    const char* term = std::getenv("TERM");
    saved_term_ = term ? term : "";
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("COLORTERM");
    ASSERT_EQ(::tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    con::Stop();
    con::ResetHeadless();
    ::close(master_);
    ::close(slave_);
    ::setenv("TERM", saved_term_.c_str(), 1);
  }
  // Everything the program has written to the terminal so far.
  std::string Output() {
    std::string out;
    char buf[8192];
    pollfd p{master_, POLLIN, 0};
    // Waits for data already written (the pty hands it over asynchronously), not for time.
    while (::poll(&p, 1, out.empty() ? 1000 : 50) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  bool Raw() {
    termios t{};
    ::tcgetattr(slave_, &t);
    return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && !(t.c_lflag & ISIG);
  }
  bool Original() {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t.c_lflag == original_.c_lflag && t.c_iflag == original_.c_iflag && t.c_oflag == original_.c_oflag;
  }

  int master_ = -1, slave_ = -1;
  std::string saved_term_;
  termios original_{};
  support::VirtualClock clock_;  // last: on once the other members are made, off before they go
};

TEST_F(ConsoleOnPty, TakesTheTerminalDrawsAndGivesItBack) {
  ASSERT_TRUE(con::StartOn(slave_, slave_));
  EXPECT_TRUE(Raw());
  EXPECT_TRUE(con::MousePresent());  // an xterm
  std::string out = Output();
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);  // alternate screen
  EXPECT_NE(out.find("\x1b[?1006h"), std::string::npos);  // SGR mouse reports
  EXPECT_NE(out.find("\x1b[?1036h"), std::string::npos);  // Alt as an ESC prefix (xterm)
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);      // first frame: full
  con::GotoXY(5, 3);
  con::SetTextAttr(0x1F);
  con::WriteText("ação"_cp);
  con::Flush();
  out = Output();
  EXPECT_NE(out.find("\x1b[3;5H"), std::string::npos) << out;
  EXPECT_NE(out.find("a\xC3\xA7\xC3\xA3o"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);  // only the change
  con::Stop();
  EXPECT_TRUE(Original());
  out = Output();
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?1036r"), std::string::npos);  // the user's meta setting back
}

TEST_F(ConsoleOnPty, TypedKeysAndMouseReportsArrive) {
  ASSERT_TRUE(con::StartOn(slave_, slave_));
  Output();
  Type("a\x1b[1;5D\xC3\xA7\x1b[<0;7;9M");
  EXPECT_EQ(con::ReadKey(), 'a');
  EXPECT_EQ(con::ReadKey(), 0);
  EXPECT_EQ(con::ReadKey(), 115);   // Ctrl-Left
  EXPECT_EQ(con::ReadKey(), 0x87);  // ç in code page 860
  EXPECT_EQ(con::MouseButtonsPressed(), 1);
  EXPECT_EQ(con::Mouse().Column, 7);
  EXPECT_EQ(con::Mouse().Row, 9);
}

TEST_F(ConsoleOnPty, SuspendHandsTheTerminalOverAndResumeRepaints) {
  ASSERT_TRUE(con::StartOn(slave_, slave_));
  con::WriteText("tela");
  con::Flush();
  Output();
  con::Suspend();
  EXPECT_TRUE(Original());
  EXPECT_NE(Output().find("\x1b[?1049l"), std::string::npos);
  con::WriteText("!");  // drawn meanwhile: nothing reaches the shell's terminal
  con::Flush();
  con::Resume();
  EXPECT_TRUE(Raw());
  const std::string out = Output();
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("tela!"), std::string::npos) << out;
}

TEST_F(ConsoleOnPty, DoorwayTextReachesTheTerminalFiltered) {
  ASSERT_TRUE(con::StartOn(slave_, slave_));
  Output();
  con::DoorwayWrite("ol\x87\x1b[1mx\x1b]0;t\a!");
  const std::string out = Output();
  EXPECT_NE(out.find("ol\xC3\xA7\x1b[1mx!"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);
}

// What doorway text may have changed is set back before the program draws again, and
// before the terminal is given back when the program ends in doorway mode.
TEST_F(ConsoleOnPty, LeavingDoorwayModeOrTheProgramResetsTheTerminalFirst) {
  ASSERT_TRUE(con::StartOn(slave_, slave_));
  con::WriteText("tela");
  con::Flush();
  Output();
  con::DoorwayWrite(
      "\x1b[5;1m\x1b[?25h\x1b"
      "7");
  con::DoorwayEnd();
  std::string out = Output();
  const std::size_t reset = out.find("\x1b[!p\x1b[0m\x1b[?25l");
  ASSERT_NE(reset, std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[?7l", reset), std::string::npos) << out;
  EXPECT_NE(out.find("tela", reset), std::string::npos) << "then the repaint: " << out;

  con::DoorwayEnd();  // nothing came through since: no second reset
  EXPECT_EQ(Output().find("\x1b[!p"), std::string::npos);

  con::DoorwayWrite("\x1b[1m");
  con::Stop();
  out = Output();
  ASSERT_NE(out.find("\x1b[!p"), std::string::npos) << out;
  EXPECT_LT(out.find("\x1b[!p"), out.find("\x1b[?1049l")) << out;
}

TEST_F(ConsoleOnPty, LinuxConsoleHasNoMouseEightColoursAndIsClearedOnTheWayOut) {
  ::setenv("TERM", "linux", 1);
  ASSERT_TRUE(con::StartOn(slave_, slave_));
  EXPECT_FALSE(con::MousePresent());
  con::SetTextAttr(0x1E);  // yellow: bold brown without the bright colours
  con::WriteText("x");
  con::Flush();
  std::string out = Output();
  EXPECT_EQ(out.find("\x1b[?1006h"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?1036"), std::string::npos);
  EXPECT_NE(out.find("1;33;44mx"), std::string::npos) << out;
  con::Stop();
  out = Output();
  EXPECT_NE(out.find("\x1b[H\x1b[2J"), std::string::npos);
  EXPECT_TRUE(Original());
}

TEST_F(ConsoleOnPty, NoTerminalNoStart) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(con::StartOn(fds[0], fds[1]));
  EXPECT_FALSE(con::Started());
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
