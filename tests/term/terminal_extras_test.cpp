/*
 * Drives the terminal's clock setting, exit question, help window, chat file and DOS shell against
 * a scripted serial line, a virtual clock and an in-memory screen. The code under test blocks
 * while it waits, so the other parties act from callbacks: a handler on the line answers as the
 * BBS when a byte goes out, and a poller looks at the screen and types the user's keys. Each test
 * then checks what was sent, what the screen shows and what the clock reads. The fixture holds one
 * poller and one latch, so a test that looks more than once has to remove the poller and clear the
 * latch between rounds.
 */
#include "term/terminal_extras.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "comm/serial_port.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "session/open_port.h"
#include "session/setup_record.h"
#include "support/console_screen.h"
#include "support/scripted_line.h"
#include "support/temp_dir.h"
#include "term/ansi_emulator.h"
#include "term/transfer_front_end.h"

namespace {

namespace con = platform::console;
using platform::DosDateTime;
using platform::HostClock;

// Packs each value as 16 bits, low byte first: 1996 is 07CCh and becomes CCh 07h.
std::string Words(std::initializer_list<int> words) {
  std::string s;
  for (int w : words) {
    s += static_cast<char>(w & 0xFF);
    s += static_cast<char>(w >> 8);
  }
  return s;
}

// A reply as the BBS sends it after the 05h: 01h, a byte, seven words, a byte.
std::string ClockReply(int h, int m, int s, int y, int mo, int d) {
  // The explicit length 2 keeps the zero byte after the 01h; as a plain C string the literal would
  // end before it. The fourth word is a constant 0 between the time and the date.
  return std::string("\x01\x00", 2) + Words({h, m, s, 0, y, mo, d}) + "\x00";
}

// Looks at one row at a time, so a text that wraps onto the next row is not found.
bool ScreenHas(std::string_view text) {
  for (int row = 1; row <= con::kRows; ++row)
    if (support::ScreenRow(row).find(text) != std::string::npos) return true;
  return false;
}

// A raw copy of the whole screen memory, taken before and after a call to prove that a window put
// back what it covered.
std::string Screen() { return std::string(reinterpret_cast<char*>(con::ScreenMemory()), con::kScreenBytes); }

class TerminalExtras : public support::ConsoleScreen {
 protected:
  void SetUp() override {
    support::ConsoleScreen::SetUp();
    line_ = &machine_.Attach(0);
    port_ = comm::SerialPort::InitDefault(0, 38400);
    ASSERT_TRUE(port_);
    term::SetTransferPort(port_.get(), session::SetupRecord{});
    HostClock::SetVirtual({2026, 12, 20, 20, 0, 0, 0, 0});
  }
  // The poller goes first because its callback captures this fixture, and the transfer code lets
  // go of the port before the port is shut down.
  void TearDown() override {
    if (poller_) platform::RemovePoller(poller_);
    term::SetTransferPort(nullptr, session::SetupRecord{});
    port_->Done();
    support::ConsoleScreen::TearDown();
  }
  // Calls `look` at every service point until it answers true (it may type a key then).
  void WhenScreen(std::function<bool()> look) {
    // Once `look` has answered true it is not called again, so its key is typed once even though
    // the service points go on. The id is kept in poller_ for removal; a second call without
    // removing the first would lose that id.
    poller_ = platform::AddPoller([this, look] {
      if (done_looking_) return false;
      done_looking_ = look();
      return done_looking_;
    });
  }
  support::TempDir dir_;
  testsupport::ScriptedPorts machine_;
  testsupport::ScriptedLine* line_ = nullptr;
  std::unique_ptr<comm::SerialPort> port_;
  int poller_ = 0;
  bool done_looking_ = false;
};

// The accepted cases include the last second of 2099 and a leap day; the refused ones step just
// outside one field each, such as hour 24, 29 February 2023 or the years 1979 and 2100.
TEST_F(TerminalExtras, ClockReplySetsTheClockOnlyWhenItIsARealDate) {
  struct Case {
    std::string Reply;
    bool Set;
  } cases[] = {
      {ClockReply(14, 5, 9, 1996, 3, 7), true},
      {ClockReply(23, 59, 59, 2099, 12, 31), true},
      {ClockReply(0, 0, 0, 2024, 2, 29), true},
      {ClockReply(24, 0, 0, 1996, 3, 7), false},
      {ClockReply(10, 60, 0, 1996, 3, 7), false},
      {ClockReply(10, 0, 60, 1996, 3, 7), false},
      {ClockReply(10, 0, 0, 1996, 13, 7), false},
      {ClockReply(10, 0, 0, 1996, 0, 7), false},
      {ClockReply(10, 0, 0, 2023, 2, 29), false},
      {ClockReply(10, 0, 0, 1996, 4, 31), false},
      {ClockReply(10, 0, 0, 1979, 3, 7), false},
      {ClockReply(10, 0, 0, 2100, 3, 7), false},
      {ClockReply(14, 5, 9, 1996, 3, 7).substr(0, 15), false},  // 14 bytes after the 01h
      {"Bem-vindo ao sistema, digite seu nome: ", false},       // no 01h: a BBS without it
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Reply));
    // Back to the starting date for every case, so a clock set by the previous case can't pass for
    // this one's result.
    HostClock::SetVirtual({2026, 12, 20, 20, 0, 0, 0, 0});
    con::ResetHeadless();
    line_->TakeSent();
    std::string reply = c.Reply;
    line_->OnSend = [this, reply](std::uint8_t b) {
      if (b == 0x05) line_->Write(reply);
    };
    term::SetClockFromBbs(*port_);
    DosDateTime now = HostClock::Now();
    // The closing carriage return goes out when the reply was accepted; after a refused or absent
    // reply the 05h is the last byte sent.
    std::string sent = line_->TakeSent();
    EXPECT_EQ(sent, c.Set ? std::string("timer\r\x05\r") : std::string("timer\r\x05"));
    EXPECT_EQ(ScreenHas("Hora e Data ajustadas"), c.Set);
    if (c.Set) {
      platform::DosDateTime want;
      // The parser takes the reply without its leading 01h.
      ASSERT_TRUE(term::ParseClockReply(c.Reply.substr(1), want));
      EXPECT_EQ(now.Year, want.Year);
      EXPECT_EQ(now.Month, want.Month);
      EXPECT_EQ(now.Day, want.Day);
      EXPECT_EQ(now.Hour, want.Hour);
      EXPECT_EQ(now.Minute, want.Minute);
    } else {
      EXPECT_EQ(now.Year, 2026);
      EXPECT_EQ(now.Day, 20);
    }
  }
}

TEST_F(TerminalExtras, ClockShownAsHoursAndDayFirstDate) {
  line_->OnSend = [this](std::uint8_t b) {
    if (b == 0x05) line_->Write(ClockReply(14, 5, 9, 1996, 3, 7));
  };
  term::SetClockFromBbs(*port_);
  // The two blanks after 14:05 show that the seconds are not displayed, though the clock does
  // receive them, as the last check confirms.
  EXPECT_EQ(support::ScreenRow(1, 1, 7), "14:05  ");
  EXPECT_EQ(support::ScreenRow(2, 1, 10), "07/03/1996");
  EXPECT_EQ(support::ScreenRow(3, 1, 21), "Hora e Data ajustadas");
  DosDateTime now = HostClock::Now();
  EXPECT_EQ(now.Second, 9);
}

TEST_F(TerminalExtras, SilentBbsCostsAboutNineSecondsAfterTheRequest) {
  // Stays -1 if the 05h is never sent, which the assertion below catches before the times are
  // compared.
  std::int64_t asked = -1;
  line_->OnSend = [&](std::uint8_t b) {
    if (b == 0x05) asked = HostClock::MonotonicMs();
  };
  std::int64_t start = HostClock::MonotonicMs();
  term::SetClockFromBbs(*port_);
  ASSERT_GE(asked, 0);
  EXPECT_NEAR(asked - start, 3500, 100);                     // "more than 3" seconds on the stopwatch
  EXPECT_NEAR(HostClock::MonotonicMs() - asked, 8600, 200);  // 2 ticks for the 01h, then the window
  EXPECT_FALSE(ScreenHas("Hora"));
}

TEST_F(TerminalExtras, ExitQuestionTakesSOrNInEitherCase) {
  struct Case {
    std::string Keys;
    bool Leave;
    // Keys still queued after the answer. In "\r\x1bxs" Enter, Esc and x are passed over until s
    // answers yes; in "sq" the s answers and q must stay for the next reader.
    std::string LeftOver;
  } cases[] = {{"\r\x1bxs", true, ""}, {"N", false, ""}, {"sq", true, "q"}, {"\x1bn", false, ""}};
  for (const Case& c : cases) {
    con::ResetHeadless();
    std::string before = Screen();
    for (char k : c.Keys) con::PushKey(static_cast<std::uint8_t>(k));
    EXPECT_EQ(term::ConfirmExit(), c.Leave) << testing::PrintToString(c.Keys);
    EXPECT_EQ(Screen(), before);
    std::string rest;
    while (con::KeyPressed()) rest += static_cast<char>(con::ReadKey());
    EXPECT_EQ(rest, c.LeftOver);
  }
}

TEST_F(TerminalExtras, ExitQuestionWindow) {
  // The key is typed only after the text has shown, so a question that returns without drawing its
  // window leaves done_looking_ false.
  WhenScreen([] {
    if (!ScreenHas("Você quer mesmo sair?(S/N)"_cp)) return false;
    con::PushKey('S');
    return true;
  });
  EXPECT_TRUE(term::ConfirmExit());
  EXPECT_TRUE(done_looking_);
}

TEST_F(TerminalExtras, HelpWindowNamesThe16550AOnlyWhenThere) {
  for (bool fifo : {true, false}) {
    // A global flag that outlives the test, hence the reset to false at the end.
    session::Has16550A = fifo;
    bool seen = false;
    done_looking_ = false;
    WhenScreen([&] {
      if (!ScreenHas("VL Help - Terminal")) return false;
      seen = ScreenHas(" 16550A detectado.");
      con::PushKey(' ');
      return true;
    });
    term::TerminalHelp();
    // Removed in each round because the callback refers to locals of this loop body, and the next
    // round registers its own.
    platform::RemovePoller(poller_);
    poller_ = 0;
    EXPECT_EQ(seen, fifo);
  }
  session::Has16550A = false;
}

// The help names every hot key of the terminal, and the emulation in force.
TEST_F(TerminalExtras, HelpWindowNamesTheHotKeysAndTheEmulation) {
  for (auto profile : {platform::io::Emulation::kVorlink, platform::io::Emulation::kAnsiBbs}) {
    term::SetAnsiProfile(profile);
    // Collects the absent texts instead of stopping at the first, so a failure lists them all by
    // name.
    std::vector<std::string> missing;
    done_looking_ = false;
    WhenScreen([&] {
      if (!ScreenHas("VL Help - Terminal")) return false;
      for (std::string key : {"ALT-B", "ALT-L", "ALT-=", "ALT-D", "ALT-H", "ALT-S", "ALT-X", "Ctrl-F1", "F10"})
        if (!ScreenHas(key)) missing.push_back(key);
      const std::string in_force = std::string("Emulação: "_cp) + std::string(platform::io::EmulationName(profile));
      if (!ScreenHas(in_force)) missing.push_back(in_force);
      if (!ScreenHas("vorlink.ini: emulation =")) missing.push_back("how to change it");
      con::PushKey(' ');
      return true;
    });
    term::TerminalHelp();
    platform::RemovePoller(poller_);
    poller_ = 0;
    EXPECT_TRUE(done_looking_);
    EXPECT_EQ(missing, std::vector<std::string>{}) << platform::io::EmulationName(profile);
  }
  term::ResetAnsiEmulator();
}

TEST_F(TerminalExtras, ChatFileIsSentAsItIsOrNamedWhenMissing) {
  // The file is lower case and asked for in upper case, so the lookup must ignore case. The byte
  // after 1Ah must be sent too: Ctrl-Z does not end the file.
  dir_.Write("chat.1", "Ola\r\n\x1A!");
  term::SendChatFile("CHAT.1");
  // The quiet send ends once the line took every byte.
  EXPECT_EQ(line_->TakeSent(), "Ola\r\n\x1A!");

  WhenScreen([] {
    if (!ScreenHas("Arquivo CHAT.10 não encontrado"_cp)) return false;
    con::PushKey(' ');
    return true;
  });
  term::SendChatFile("CHAT.10");
  EXPECT_TRUE(done_looking_);
  EXPECT_EQ(line_->TakeSent(), "");
}

// Points COMSPEC at a chosen shell for one test and puts the old value back on destruction, or
// unsets the variable if there was none.
class ShellEnv {
 public:
  explicit ShellEnv(const std::string& comspec) {
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* v = std::getenv("COMSPEC")) saved_ = v, had_ = true;
    ::setenv("COMSPEC", comspec.c_str(), 1);
  }
  ~ShellEnv() {
    if (had_)
      ::setenv("COMSPEC", saved_.c_str(), 1);
    else
      ::unsetenv("COMSPEC");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST_F(TerminalExtras, ShellErrorIsShownWithItsCodeAndTheScreenComesBack) {
  // The path names no existing file, so starting the shell fails with DOS error 2, file not found.
  ShellEnv env((dir_.path() / "no-such-shell").string());
  con::WriteText("before the shell");
  std::string before = Screen();
  WhenScreen([] {
    if (!ScreenHas("Erro:2")) return false;
    con::PushKey(' ');
    return true;
  });
  term::DosShell();
  EXPECT_TRUE(done_looking_);
  EXPECT_EQ(Screen(), before);
}

// Bytes that arrive while the shell runs wait in the port's ring and are all there after.
TEST_F(TerminalExtras, LineIsServedWhileTheShellRuns) {
  // Two marker files tie the test to the shell: `flag` tells the script to stop, and `ran` proves
  // that it got past its loop.
  std::filesystem::path flag = dir_.path() / "flag", ran = dir_.path() / "ran";
  std::filesystem::path script = dir_.path() / "shell.sh";
  std::ofstream(script) << "#!/bin/sh\nwhile [ ! -e '" << flag.string() << "' ]; do :; done\ntouch '" << ran.string()
                        << "'\n";
  // Without the execute permission the script could not be started as the shell.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ShellEnv env(script.string());
  std::string data(1500, 'd');
  int calls = 0;
  WhenScreen([&] {
    if (!ScreenHas("Saindo para o DOS - digite EXIT para voltar para o Vorlink")) return false;
    // The poller comes here many times while the script spins, but the 1500 bytes are written on
    // the first visit alone.
    if (++calls == 1) line_->Write(data);
    // Once the UART has taken everything, the "user" types exit.
    if (line_->Pending() > 0) return false;
    // Creating the file is enough to end the script's loop; its content is not read.
    std::ofstream(flag) << "x";
    return true;
  });
  std::string before = Screen();
  term::DosShell();
  EXPECT_TRUE(std::filesystem::exists(ran));
  EXPECT_EQ(Screen(), before);
  // All 1500 bytes are still unread in the port, so none was dropped while the shell ran.
  EXPECT_EQ(port_->InBuffUsed(), data.size());
  EXPECT_FALSE(con::KeyPressed());  // no error, so no key was waited for
}

}  // namespace
