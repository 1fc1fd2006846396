#include "platform/line/hayes_modem.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"
#include "support/loopback_listener.h"
#include "support/random_bytes.h"
#include "support/virtual_clock.h"

using platform::DialRequest;
using platform::DialTarget;
using platform::HayesModem;
using platform::HostClock;
using platform::io::Link;
using testsupport::Listener;

namespace {

class ModemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    modem_ = std::make_unique<HayesModem>([this](const std::string& digits) -> std::optional<DialTarget> {
      auto it = map_.find(digits);
      if (it == map_.end()) return std::nullopt;
      return it->second;
    });
    modem_->SetControl(true, true);
  }
  void TearDown() override { modem_.reset(); }

  void Send(const std::string& s) {
    for (char c : s) modem_->Send(static_cast<std::uint8_t>(c));
  }
  std::string Drain() {
    modem_->Poll();
    std::string out;
    std::uint8_t buf[512];
    std::size_t n;
    while ((n = modem_->Read(buf, sizeof buf)) > 0) out.append(reinterpret_cast<char*>(buf), n);
    return out;
  }
  std::string Type(const std::string& s) {
    Send(s);
    return Drain();
  }
  // Serves the modem and the peer until `done` holds; real I/O is awaited with poll(), never
  // with a sleep, and the wait is bounded (about 10 s). Each round ends as the program's
  // idle wait would begin (what the modem gathers to send goes then).
  bool RunUntil(const std::function<bool()>& done, Listener* server = nullptr, int rounds = 5000) {
    for (int i = 0; i < rounds; ++i) {
      received_ += Drain();
      if (server) server->Accept();
      if (done()) return true;
      platform::IdleWait(0);
      pollfd p{modem_->WakeFd(), POLLIN, 0};
      ::poll(&p, p.fd >= 0 ? 1 : 0, 2);
    }
    return false;
  }
  bool Dial(const std::string& command, Listener& server) {
    Send(command);
    return RunUntil([&] { return received_.find("CONNECT") != std::string::npos && server.Accept(); }, &server);
  }

  std::map<std::string, DialTarget> map_;
  std::unique_ptr<HayesModem> modem_;
  std::string received_;
  support::VirtualClock clock_{0};  // last: on once the other members are made, off before they go
};

}  // namespace

// Each row types a sequence of command lines into a fresh modem and expects exactly the bytes
// it answers (echo included).
TEST_F(ModemTest, CommandsAndResultCodesAsATable) {
  struct Row {
    const char* Typed;
    const char* Answer;
  } rows[] = {
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"at\r", "at\r\r\nOK\r\n"},
      {"xyAT\r", "xyAT\r\r\nOK\r\n"},  // noise before the prefix is skipped
      {"ATE0\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},
      {"ATE0V0\rAT\rATJ\r", "ATE0V0\r0\r0\r4\r"},
      {"ATE0Q1\rAT\rATFOO\r", "ATE0Q1\r"},
      {"ATE0\rAT Z\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\nAT\r\r\nOK\r\n"},  // Z restores echo
      {"ATE0\rAT ZE0\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n"},    // commands after Z still run
      {"ATE0\rATI0\r", "ATE0\r\r\nOK\r\n\r\n28800\r\n\r\nOK\r\n"},
      {"ATE0\rAT S0=5 s0?\r", "ATE0\r\r\nOK\r\n\r\n005\r\n\r\nOK\r\n"},
      {"ATE0\rATS12?S2?S3?\r", "ATE0\r\r\nOK\r\n\r\n050\r\n\r\n043\r\n\r\n013\r\n\r\nOK\r\n"},
      {"ATE0\rATS99=1\rATS1=256\rATS1\r", "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nERROR\r\n"},
      {"ATE0\rATE2\rATV1\rATQ7\r", "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nOK\r\n\r\nERROR\r\n"},
      {"ATE0\rAT&D2&C1&K3X4L1M0\rAT&F\\N3%C0&W\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n"},
      {"ATE0\rAT&\rAT&K9\r", "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nERROR\r\n"},
      {"ATE0\rATI0\rA/", "ATE0\r\r\nOK\r\n\r\n28800\r\n\r\nOK\r\n\r\n28800\r\n\r\nOK\r\n"},
      {"ATE0\rATO\rATA\rATH\rATH0\r", "ATE0\r\r\nOK\r\n\r\nNO CARRIER\r\n\r\nNO CARRIER\r\n\r\nOK\r\n\r\nOK\r\n"},
      {"ATE0\rATD\rATDT\rATDT 555-0000\r", "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nNO ANSWER\r\n"},
      {"ATE0\rATDT bad_host!\r", "ATE0\r\r\nOK\r\n\r\nNO ANSWER\r\n"},
      {"ATE0\rATX0\rATDT 555-0000\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n\r\nNO CARRIER\r\n"},
      {"ATE0\rATQ\b\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},                  // backspace takes the Q back
      {"ATE0\rATS3=10\rAT\n", "ATE0\r\r\nOK\r\n\n\nOK\n\n\n\nOK\n\n"},  // S3 is the line end
      // The range of each command's number; an error ends the line before what follows it.
      {"ATE0\rATH2\rATI10\rATX5\rATL10\rATX9E1\r",
       "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nERROR\r\n"},
      {"ATE0\rAT&C2\rAT&D4\rAT&Z10\rAT&1\rAT&Z1\r",
       "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nOK\r\n"},
      {"ATE0\rAT\\\rAT%5\rATS=1\rATS1=\rATS1x\r",
       "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nERROR\r\n"},
      {"ATE0\rATI3I1Z0\r", "ATE0\r\r\nOK\r\n\r\nVorlink modem interno 28800\r\n\r\nOK\r\n"},
      // Leaving software flow control forgets an XOFF that held the answers back.
      {"ATE0\rAT&K4\r\x13"
       "AT&K0\r",
       "ATE0\r\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n"},
      // &W stores the profile Z restores; &F brings the factory one back.
      {"ATE0V0&W\rATZ\rATE1&F\rAT\r", "ATE0V0&W\r0\r0\r\r\nOK\r\nAT\r\r\nOK\r\n"},
  };
  for (const Row& row : rows) {
    modem_ = std::make_unique<HayesModem>();
    modem_->SetControl(true, true);
    std::string answer = Type(row.Typed);
    HostClock::AdvanceMs(60000);  // a call that cannot go anywhere rings out first
    answer += Drain();
    EXPECT_EQ(answer, row.Answer) << "typed: " << row.Typed;
  }
}

TEST(DialString, NumbersAndHostsAsATable) {
  using K = DialRequest::RequestKind;
  struct Row {
    const char* Dial;
    K Kind;
    const char* DigitsOrHost;
    int Port;
    Link CallLink;
    const char* User;
  } rows[] = {
      {"T555-1234", K::kNumber, "5551234", 0, Link::kTelnet, ""},
      {"P(011)3234-0100,W9*#", K::kNumber, "011323401009", 0, Link::kTelnet, ""},
      {"5551234;", K::kNumber, "5551234", 0, Link::kTelnet, ""},
      {"Tbbs.example.org", K::kHost, "bbs.example.org", 23, Link::kTelnet, ""},
      {"Pbbs.example.org:2323", K::kHost, "bbs.example.org", 2323, Link::kDetect, ""},
      {"bbs.example.org:23", K::kHost, "bbs.example.org", 23, Link::kTelnet, ""},
      {"127.0.0.1:9000", K::kHost, "127.0.0.1", 9000, Link::kDetect, ""},
      {"T[::1]:23", K::kHost, "::1", 23, Link::kTelnet, ""},
      {"Ttelnet://bbs.example.org:2323", K::kHost, "bbs.example.org", 2323, Link::kTelnet, ""},
      {"TTELNET://bbs.example.org", K::kHost, "bbs.example.org", 23, Link::kTelnet, ""},
      {"Tssh://guest@bbs.example.org:2222", K::kHost, "bbs.example.org", 2222, Link::kSsh, "guest"},
      {"ssh://[::1]", K::kHost, "::1", 0, Link::kSsh, ""},
      {"T", K::kEmpty, "", 0, Link::kTelnet, ""},
      {"T-()", K::kEmpty, "", 0, Link::kTelnet, ""},
      {"bbs.example.org:", K::kBadHost, "", 0, Link::kTelnet, ""},
      {"bbs.example.org:70000", K::kBadHost, "", 0, Link::kTelnet, ""},
      {"bbs.example.org:2x", K::kBadHost, "", 0, Link::kTelnet, ""},
      {"bad/host", K::kBadHost, "", 0, Link::kTelnet, ""},
      // Nothing dialled may reach ssh as an option or a second destination.
      {"Tssh://-oProxyCommand=x", K::kBadHost, "", 0, Link::kTelnet, ""},
      {"Tssh://-lroot@host", K::kBadHost, "", 0, Link::kTelnet, ""},
      {"Tssh://a@b@host", K::kBadHost, "", 0, Link::kTelnet, ""},
      {"Tssh://guest@", K::kBadHost, "", 0, Link::kTelnet, ""},
      {"T-oProxyCommand=x", K::kBadHost, "", 0, Link::kTelnet, ""},
  };
  for (const Row& row : rows) {
    DialRequest r = platform::ParseDialString(row.Dial);
    EXPECT_EQ(r.Kind, row.Kind) << row.Dial;
    if (row.Kind == K::kNumber) {
      EXPECT_EQ(r.Digits, row.DigitsOrHost) << row.Dial;
    }
    if (row.Kind == K::kHost) {
      EXPECT_EQ(r.Target.Host, row.DigitsOrHost) << row.Dial;
      EXPECT_EQ(r.Target.Port, row.Port) << row.Dial;
      EXPECT_EQ(r.Target.Link, row.CallLink) << row.Dial;
      EXPECT_EQ(r.Target.User, row.User) << row.Dial;
    }
  }
}

// The first-run probe sends "at z", CR, then "at i0", CR, and reads the product code as the
// 11th and 12th characters after "OK".
TEST_F(ModemTest, ProductCodeLandsWhereDetectionReadsIt) {
  std::string first = Type("at z");
  first += Type("\r");
  const auto ok = first.find("OK");
  ASSERT_NE(ok, std::string::npos);
  std::string after = first.substr(ok + 2);
  after += Type("at i0");
  after += Type("\r");
  ASSERT_GE(after.size(), 16u);
  EXPECT_EQ(after.substr(10, 2), "28");
  // Idle modem lines: CTS and DSR on, no carrier, no ring.
  auto l = modem_->Lines();
  EXPECT_TRUE(l.Cts && l.Dsr && !l.Dcd && !l.Ri);
}

TEST_F(ModemTest, PlainTcpNumberFromTheMapIsEightBitCleanBothWays) {
  Listener server;
  map_["5551234"] = DialTarget{"127.0.0.1", server.port(), Link::kRaw, {}};
  ASSERT_TRUE(Dial("ATE0\rATDT 555-1234\r", server));
  EXPECT_NE(received_.find("\r\nCONNECT 28800\r\n"), std::string::npos);
  EXPECT_TRUE(modem_->Lines().Dcd);
  EXPECT_EQ(modem_->Telnet(), nullptr);

  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  received_.clear();
  Send(all);
  std::string at_server;
  ASSERT_TRUE(RunUntil([&] {
    at_server += server.ReadAll();
    return at_server.size() >= all.size();
  }));
  EXPECT_EQ(at_server, all);
  server.Write(all);
  ASSERT_TRUE(RunUntil([&] { return received_.size() >= all.size(); }));
  EXPECT_EQ(received_, all);

  // The remote hangs up: NO CARRIER and carrier detect drops.
  received_.clear();
  server.CloseConnection();
  ASSERT_TRUE(RunUntil([&] { return received_.find("NO CARRIER") != std::string::npos; }));
  EXPECT_FALSE(modem_->Lines().Dcd);
  EXPECT_EQ(modem_->mode(), HayesModem::Mode::kCommand);
}

// A telnet server flushing its output (telnetd does so when a program on its pty, such as sz
// or rz, discards its queues) sends IAC DM as TCP urgent data. The urgent byte must stay in
// the stream: taken out of it, a lone DM (F2h) would reach the terminal as a character, and
// on a plain TCP call a byte the peer sent would vanish.
TEST_F(ModemTest, UrgentDataStaysInTheStream) {
  struct Row {
    bool Telnet;
    const char* Before;
    char Urgent;
    const char* After;
    const char* Expected;
  } rows[] = {
      {true, "ab", '\xff',
       "\xf2"
       "cd",
       "abcd"},                                // what inetutils telnetd sends: IAC urgent, DM after it
      {true, "ab\xff", '\xf2', "cd", "abcd"},  // DM as the urgent byte
      {false, "ab", '\x01', "cd",
       "ab\x01"
       "cd"},
  };
  for (const Row& row : rows) {
    Listener server;
    map_["5550000"] = DialTarget{"127.0.0.1", server.port(), row.Telnet ? Link::kTelnet : Link::kRaw, {}};
    received_.clear();
    ASSERT_TRUE(Dial("ATE0\rATDT 5550000\r", server));
    received_.clear();
    server.Write(row.Before);
    ASSERT_EQ(::send(server.conn(), &row.Urgent, 1, MSG_OOB | MSG_NOSIGNAL), 1);
    server.Write(row.After);
    const std::string expected = row.Expected;
    RunUntil([&] { return received_.size() >= expected.size(); });
    RunUntil([] { return false; }, nullptr, 20);  // time for a leaked byte to show
    EXPECT_EQ(received_, expected) << "telnet " << row.Telnet;
    modem_->SetControl(false, true);  // hang up before the next row dials
    modem_->SetControl(true, true);
  }
}

// A call that may be telnet is decided by the far side's first bytes: a negotiation
// switches it to telnet at once (even when the IAC arrives alone), anything else leaves it
// raw for good; an explicit raw call is never switched.
TEST_F(ModemTest, TelnetIsDetectedFromTheFirstBytes) {
  const std::string iac_do_sga("\xff\xfd\x03", 3);
  struct Row {
    Link CallLink;
    std::vector<std::string> Chunks;  // what the server writes, one send each
    bool Telnet;
    std::string Expected;  // for the terminal
  } rows[] = {
      {Link::kDetect, {iac_do_sga + "Bem-vindo"}, true, "Bem-vindo"},
      {Link::kDetect,
       {"\xff",
        "\xfb\x01"
        "ola"},
       true,
       "ola"},                                                                         // IAC WILL ECHO split
      {Link::kDetect, {std::string("\xff\xfa\x18\x01\xff\xf0", 6) + "x"}, true, "x"},  // SB first
      {Link::kDetect, {"ola ", iac_do_sga}, false, "ola " + iac_do_sga},
      {Link::kDetect,
       {"\xff\xff"
        "a"},
       false,
       "\xff\xff"
       "a"},  // IAC IAC is no negotiation
      {Link::kRaw, {iac_do_sga + "abc"}, false, iac_do_sga + "abc"},
  };
  for (const Row& row : rows) {
    Listener server;
    map_["5550000"] = DialTarget{"127.0.0.1", server.port(), row.CallLink, {}};
    received_.clear();
    ASSERT_TRUE(Dial("ATE0\rATDT 5550000\r", server));
    EXPECT_EQ(modem_->Telnet(), nullptr) << "nothing is decided before the far side speaks";
    received_.clear();
    for (const std::string& c : row.Chunks) {
      server.Write(c);
      RunUntil([] { return false; }, nullptr, 5);
    }
    RunUntil([&] { return received_.size() >= row.Expected.size(); });
    EXPECT_EQ(received_, row.Expected) << row.Expected;
    EXPECT_EQ(modem_->Telnet() != nullptr, row.Telnet) << row.Expected;
    if (row.Telnet) {
      // Our opening offers and the answer to the server's request went out.
      std::string at_server;
      RunUntil([&] {
        at_server += server.ReadAll();
        return at_server.find('\xff') != std::string::npos;
      });
      EXPECT_EQ(at_server[0], '\xff') << row.Expected;
    }
    modem_->SetControl(false, true);
    modem_->SetControl(true, true);
  }
}

// ssh calls run the ssh client on a pty; a stand-in script shows what it was given and what it
// sees, then carries bytes both ways as ssh does in a session.
class SshCallTest : public ModemTest {
 protected:
  void SetUp() override {
    ModemTest::SetUp();
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    program_ = std::string(dir_) + "/ssh";
    std::ofstream f(program_);
    f << "#!/bin/sh\n"
         "echo $$ > \"$(dirname \"$0\")/pid\"\n"
         "printf 'ARGS'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; printf '\\n'\n"
         "printf 'TERM=%s SIZE=%s\\n' \"$TERM\" \"$(stty size)\"\n"
         "for a in \"$@\"; do [ \"$a\" = gone.example ] && exit 0; done\n"
         "stty raw -echo\n"
         "printf 'READY\\n'\n"
         "exec cat\n";
    f.close();
    ::chmod(program_.c_str(), 0755);
    modem_->SetSshProgram(program_);
    modem_->SetSshOptions([] { return std::vector<std::string>{"-F", "my config"}; });
  }
  void TearDown() override {
    ModemTest::TearDown();
    std::remove(program_.c_str());
    std::remove((std::string(dir_) + "/pid").c_str());
    ::rmdir(dir_);
  }
  pid_t ScriptPid() {
    std::ifstream f(std::string(dir_) + "/pid");
    pid_t pid = -1;
    f >> pid;
    return pid;
  }
  bool Has(const std::string& text) { return received_.find(text) != std::string::npos; }

  char dir_[32] = "/tmp/vorl_sshXXXXXX";
  std::string program_;
};

TEST_F(SshCallTest, RunsOnAnAnsiPtyOf80x24AndCarriesAllByteValues) {
  map_["5550100"] = DialTarget{"bbs.example.org", 2222, Link::kSsh, "guest"};
  Send("ATE0\rATDT 555-0100\r");
  ASSERT_TRUE(RunUntil([&] { return Has("READY"); })) << received_;
  EXPECT_NE(received_.find("CONNECT 28800"), std::string::npos);
  EXPECT_TRUE(modem_->Lines().Dcd);
  EXPECT_TRUE(Has("ARGS [-e] [none] [-t] [-F] [my config] [-p] [2222] [-l] [guest] [--] [bbs.example.org]\r\n"))
      << received_;
  EXPECT_TRUE(Has("TERM=ansi SIZE=24 80")) << received_;

  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  received_.clear();
  Send(all);
  ASSERT_TRUE(RunUntil([&] { return received_.size() >= all.size(); }));
  EXPECT_EQ(received_, all);

  // DTR drop hangs up and ends the client.
  const pid_t pid = ScriptPid();
  ASSERT_GT(pid, 0);
  received_.clear();
  modem_->SetControl(false, true);
  modem_->SetControl(true, true);
  received_ += Drain();
  EXPECT_TRUE(Has("NO CARRIER"));
  EXPECT_FALSE(modem_->Lines().Dcd);
  EXPECT_TRUE(RunUntil([&] { return ::kill(pid, 0) != 0; })) << "ssh is still running";
}

TEST_F(SshCallTest, ClientEndingIsNoCarrierAndBadNamesNeverReachIt) {
  Send("ATE0\rATDT ssh://gone.example\r");
  ASSERT_TRUE(RunUntil([&] { return Has("NO CARRIER"); })) << received_;
  EXPECT_TRUE(Has("CONNECT"));
  EXPECT_TRUE(Has("ARGS [-e] [none] [-t] [-F] [my config] [--] [gone.example]")) << received_;
  EXPECT_FALSE(modem_->Lines().Dcd);
  EXPECT_EQ(modem_->mode(), HayesModem::Mode::kCommand);

  // A number map entry is checked again where it would become ssh's arguments.
  std::remove((std::string(dir_) + "/pid").c_str());
  map_["5550101"] = DialTarget{"-oProxyCommand=touch /tmp/x", 22, Link::kSsh, {}};
  received_.clear();
  Send("ATDT 5550101\r");
  HostClock::AdvanceMs(60000);  // NO ANSWER comes when the carrier wait is over
  ASSERT_TRUE(RunUntil([&] { return Has("NO ANSWER"); })) << received_;
  EXPECT_EQ(ScriptPid(), -1) << "the client was started";
  modem_->SetSshProgram(std::string(dir_) + "/no-such-ssh");
  received_.clear();
  Send("ATDT ssh://bbs.example.org\r");
  EXPECT_TRUE(RunUntil([&] { return Has("NO DIALTONE"); })) << received_;
}

// A failed call answers when a modem on a telephone line would: BUSY once the busy tone has
// been heard (4 s after the dial), NO ANSWER when the carrier wait S7 is over; a key
// before that abandons the call at once.
TEST_F(ModemTest, BusyAndNoAnswerComeWhenARealLineWouldTell) {
  Listener closed(/*listen_now=*/false);  // bound, not listening: the connection is refused
  const std::string refused = "127.0.0.1:" + std::to_string(closed.port());
  struct Row {
    std::string Dial;
    std::int64_t DueMs;
    const char* Answer;
  } rows[] = {
      {"ATDT" + refused, 4000, "BUSY"},    {"ATS7=10DT" + refused, 4000, "BUSY"},
      {"ATDT 999", 30000, "NO ANSWER"},  // not in the map
      {"ATS7=5DT 999", 5000, "NO ANSWER"}, {"ATDT bad_host!", 30000, "NO ANSWER"},
  };
  for (const Row& row : rows) {
    modem_ = std::make_unique<HayesModem>();
    modem_->SetControl(true, true);
    Send("ATE0\r");
    Drain();
    received_.clear();
    Send(row.Dial + "\r");
    // The refusal itself arrives at once; the socket is gone when it has.
    ASSERT_TRUE(RunUntil([&] { return modem_->WakeFd() < 0; })) << row.Dial;
    HostClock::AdvanceMs(row.DueMs - 1);
    EXPECT_EQ(received_ + Drain(), "") << row.Dial;
    EXPECT_EQ(modem_->mode(), HayesModem::Mode::kDialling) << row.Dial;
    EXPECT_FALSE(modem_->Lines().Dcd);
    HostClock::AdvanceMs(1);
    EXPECT_EQ(Drain(), std::string("\r\n") + row.Answer + "\r\n") << row.Dial;
    EXPECT_EQ(modem_->mode(), HayesModem::Mode::kCommand) << row.Dial;
  }

  Send("ATDT" + refused + "\r");
  ASSERT_TRUE(RunUntil([&] { return modem_->WakeFd() < 0; }));
  HostClock::AdvanceMs(1000);
  EXPECT_EQ(Type("x"), "\r\nNO CARRIER\r\n");
  HostClock::AdvanceMs(60000);
  EXPECT_EQ(Drain(), "");  // the abandoned call says nothing more
}

TEST_F(ModemTest, EscapeNeedsTheGuardTimeAndDtrDropHangsUp) {
  Listener server;
  // A name is looked up aside; "localhost" may give ::1 first, refused here, then 127.0.0.1.
  ASSERT_TRUE(Dial("ATE0\rATDTlocalhost:" + std::to_string(server.port()) + "\r", server));
  received_.clear();

  // Without the pause before it, +++ is data.
  Send("x+++");
  HostClock::AdvanceMs(1500);
  EXPECT_EQ(Drain(), "");
  EXPECT_EQ(modem_->mode(), HayesModem::Mode::kOnline);
  // With a second of silence on both sides it returns to command mode.
  HostClock::AdvanceMs(1100);
  Send("+");
  HostClock::AdvanceMs(200);
  Send("++");
  HostClock::AdvanceMs(900);
  EXPECT_EQ(Drain(), "");  // the guard time after it is not over yet
  HostClock::AdvanceMs(200);
  EXPECT_EQ(Drain(), "\r\nOK\r\n");
  EXPECT_EQ(modem_->mode(), HayesModem::Mode::kOnlineCommand);
  EXPECT_TRUE(modem_->Lines().Dcd);
  std::string at_server;
  RunUntil([&] {
    at_server += server.ReadAll();
    return at_server.size() >= 7;
  });
  EXPECT_EQ(at_server, "x++++++");  // the escape characters also went out, as on a real line
  EXPECT_EQ(Type("ATO\r"), "\r\nCONNECT 28800\r\n");

  // DTR drop (the program's hang-up) ends the call, and what was sent just before it still
  // goes out first.
  Send("bye");
  modem_->SetControl(false, true);
  EXPECT_EQ(Drain(), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem_->Lines().Dcd);
  modem_->SetControl(true, true);
  at_server.clear();
  ASSERT_TRUE(RunUntil([&] {
    at_server += server.ReadAll();
    return server.PeerClosed();
  }));
  EXPECT_EQ(at_server, "bye");
}

// In online command mode (here reached by a DTR drop under &D1) H and Z end the call.
TEST_F(ModemTest, HangUpCommandsEndTheCall) {
  for (const char* command : {"ATH\r", "ATH0\r", "ATZ\r"}) {
    Listener server;
    received_.clear();
    ASSERT_TRUE(Dial("ATE0\rAT&D1\rATD127.0.0.1:" + std::to_string(server.port()) + "\r", server)) << command;
    modem_->SetControl(false, true);
    modem_->SetControl(true, true);
    EXPECT_EQ(Drain(), "\r\nOK\r\n") << command;
    ASSERT_EQ(modem_->mode(), HayesModem::Mode::kOnlineCommand) << command;
    EXPECT_EQ(Type(command), "\r\nOK\r\n") << command;
    EXPECT_EQ(modem_->mode(), HayesModem::Mode::kCommand) << command;
    EXPECT_FALSE(modem_->Lines().Dcd) << command;
    EXPECT_TRUE(RunUntil([&] { return server.PeerClosed(); })) << command;
  }
}

TEST_F(ModemTest, RtsLowAndXoffHoldReceivedData) {
  Listener server;
  ASSERT_TRUE(Dial("ATE0\rAT&K6\rATD127.0.0.1:" + std::to_string(server.port()) + "\r", server));
  received_.clear();
  modem_->SetControl(true, false);  // RTS low: the terminal's buffer is full
  server.Write("held");
  RunUntil([&] { return modem_->PendingToDte() >= 4; });
  EXPECT_EQ(Drain(), "");
  modem_->SetControl(true, true);
  EXPECT_EQ(Drain(), "held");

  Send("\x13");  // XOFF
  server.Write("more");
  RunUntil([&] { return modem_->PendingToDte() >= 4; });
  EXPECT_EQ(Drain(), "");
  Send("\x11");  // XON
  EXPECT_EQ(Drain(), "more");
  Send("ok");
  std::string at_server;
  RunUntil([&] {
    at_server += server.ReadAll();
    return at_server.size() >= 2;
  });
  EXPECT_EQ(at_server, "ok");  // the flow characters are not passed on
}

// A stream far larger than the modem's buffer, taken by the terminal side a FIFO's worth at
// a time as the UART takes it, arrives whole and in order, and what waits in the modem stays
// bounded however much passes through.
TEST_F(ModemTest, LongStreamArrivesWholeWithBoundedBuffering) {
  Listener server;
  ASSERT_TRUE(Dial("ATE0\rATD127.0.0.1:" + std::to_string(server.port()) + "\r", server));
  received_.clear();
  const std::string data = support::RandomBytes(1u << 20, 1);
  std::size_t sent = 0, most = 0;
  std::string got;
  for (int i = 0; i < 1000000 && got.size() < data.size(); ++i) {
    bool moved = false;
    if (sent < data.size()) {
      const ssize_t n = ::send(server.conn(), data.data() + sent, std::min<std::size_t>(65536, data.size() - sent),
                               MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n), moved = true;
    }
    modem_->Poll();
    most = std::max(most, modem_->PendingToDte());
    std::uint8_t buf[16];
    const std::size_t n = modem_->Read(buf, sizeof buf);
    got.append(reinterpret_cast<char*>(buf), n);
    if (!moved && n == 0) {
      pollfd p{modem_->WakeFd(), POLLIN, 0};
      ::poll(&p, 1, 1);
    }
  }
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  EXPECT_LE(most, 64u * 1024);
}

// A telnet server that floods requests and never reads our answers: what waits to go out
// stays bounded, and the call is dropped with NO CARRIER.
TEST_F(ModemTest, TelnetRequestStormAgainstANonReaderDropsTheCall) {
  const std::string iac = "\xff";
  struct Row {
    const char* Name;
    std::string Opening, Storm;
  } rows[] = {
      {"DO/DONT pairs", "", iac + "\xfd\x03" + iac + "\xfe\x03"},
      {"repeated TTYPE SEND", iac + "\xfd\x18", iac + "\xfa\x18\x01" + iac + "\xf0"},
  };
  for (const Row& row : rows) {
    Listener server;
    modem_ = std::make_unique<HayesModem>([&](const std::string&) {
      return std::optional<DialTarget>(DialTarget{"127.0.0.1", server.port(), Link::kTelnet, {}});
    });
    modem_->SetControl(true, true);
    received_.clear();
    ASSERT_TRUE(Dial("ATE0\rATDT1\r", server)) << row.Name;
    const int small = 4096;  // the server's side takes in little of what we send
    ::setsockopt(server.conn(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string out = row.Opening;
    std::size_t sent = 0, most = 0;
    bool dropped = false;
    for (int i = 0; i < 200000 && !dropped && sent < (64u << 20); ++i) {
      while (out.size() < 65536) out += row.Storm;
      const ssize_t n = ::send(server.conn(), out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        out.erase(0, static_cast<std::size_t>(n));
      }
      received_ += Drain();
      most = std::max(most, modem_->PendingToNet());
      dropped = received_.find("NO CARRIER") != std::string::npos;
      if (n <= 0 && !dropped) {
        pollfd p{modem_->WakeFd(), POLLIN, 0};
        ::poll(&p, p.fd >= 0 ? 1 : 0, 1);
      }
    }
    EXPECT_TRUE(dropped) << row.Name << ": " << sent << " bytes sent, " << most << " waiting";
    EXPECT_LE(most, 128u * 1024) << row.Name;
    EXPECT_FALSE(modem_->Connected()) << row.Name;
  }
}

TEST_F(ModemTest, AnyKeyWhileDiallingAbandonsTheCall) {
  // A host name is looked up aside, so the call is still being set up when the key comes.
  Listener server;
  Send("ATE0\rATDlocalhost:" + std::to_string(server.port()) + "\r");
  EXPECT_EQ(modem_->mode(), HayesModem::Mode::kDialling);
  Send("\r");
  EXPECT_EQ(Drain(), "ATE0\r\r\nOK\r\n\r\nNO CARRIER\r\n");
  EXPECT_EQ(modem_->mode(), HayesModem::Mode::kCommand);
}

// A real telnet server on loopback (inetutils telnetd started on the accepted socket, running
// a small script in place of login): negotiation, terminal type, window size, and all 256
// byte values both ways through the pty.
TEST_F(ModemTest, TelnetServerNegotiatesAndCarriesAllByteValues) {
  const char* telnetd = "/usr/sbin/telnetd";
  if (::access(telnetd, X_OK) != 0) GTEST_SKIP() << "telnetd not installed";
  char dir[] = "/tmp/vorl_telnetXXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string script = std::string(dir) + "/login.sh";
  {
    std::ofstream f(script);
    // telnetd may start the script before the window size has arrived: wait for it
    // (bounded) so that a loaded machine does not read 0 0.
    f << "#!/bin/sh\nstty raw -echo -iexten cs8 -parenb -istrip\n"
         "i=0; while [ \"$(stty size)\" = \"0 0\" ] && [ $i -lt 100 ]; do sleep 0.02; i=$((i+1)); done\n"
         "printf 'READY %s %s.' \"$(stty size)\" \"$TERM\"\nexec cat\n";
  }
  ::chmod(script.c_str(), 0755);

  Listener server;
  map_["23"] = DialTarget{"127.0.0.1", server.port(), Link::kTelnet, {}};  // telnet on a test port
  Send("ATE0\rATDT23\r");
  ASSERT_TRUE(RunUntil([&] { return server.Accept(); }, &server));
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int s = server.conn();
    ::fcntl(s, F_SETFL, 0);
    ::dup2(s, 0);
    ::dup2(s, 1);
    ::dup2(s, 2);
    ::execl(telnetd, "telnetd", "-h", "-E", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  server.CloseConnection();  // the child holds it now

  auto banner_at = [&] { return received_.find("READY"); };
  const bool ready = RunUntil(
      [&] { return banner_at() != std::string::npos && received_.find('.', banner_at()) != std::string::npos; });
  ASSERT_TRUE(ready) << received_;
  const std::string banner = received_.substr(banner_at());
  EXPECT_NE(banner.find("READY 24 80"), std::string::npos) << banner;  // NAWS reached the pty
  std::string lower;
  for (char c : banner) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  EXPECT_NE(lower.find("ansi"), std::string::npos) << banner;  // TTYPE became TERM
  ASSERT_NE(modem_->Telnet(), nullptr);
  // Our side goes binary; this server declines BINARY on its own output while its pty was
  // cooked at login time and never looks again, so its CR NUL encoding is exercised too.
  EXPECT_TRUE(modem_->Telnet()->BinaryOut());
  EXPECT_TRUE(modem_->Telnet()->RemoteEcho());
  EXPECT_TRUE(modem_->Telnet()->SuppressGoAhead());

  std::string all;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  all += std::string("\r\0\r\n\xff\xff\r\xff\r\r", 10);
  received_.clear();
  Send(all);
  EXPECT_TRUE(RunUntil([&] { return received_.size() >= all.size(); }));
  EXPECT_EQ(received_, all);

  ::kill(pid, SIGTERM);
  received_.clear();
  EXPECT_TRUE(RunUntil([&] { return received_.find("NO CARRIER") != std::string::npos; }));
  ::waitpid(pid, nullptr, 0);
  std::remove(script.c_str());
  ::rmdir(dir);
}

// The number dialled picks the terminal's profile: its own settings line (with or without
// the word), else the built-in map of the home BBS; a host dialled by name picks none.
TEST(ModemProfile, TheDialledNumberChoosesTheEmulation) {
  using platform::io::Emulation;
  platform::RegisterModemBackend();
  auto dial = [](const std::string& number) {
    std::string error;
    std::unique_ptr<platform::LineBackend> line = platform::MakeBackend("modem", "", error);
    auto* modem = static_cast<HayesModem*>(line.get());
    modem->SetNetworkAllowed(false);
    modem->SetControl(true, true);
    for (char c : "ATDT" + number + "\r") modem->Send(static_cast<std::uint8_t>(c));
    modem->Poll();
    return platform::CalledNumberEmulation();
  };
  platform::io::PlatformSettings s = platform::io::DefaultSettings();
  std::string error;
  ASSERT_TRUE(
      platform::io::ParseSettings("com1 = none\n"
                                  "number 5 = 127.0.0.1:1 ansi-bbs\n"
                                  "number 6 = 127.0.0.1:1 raw vorlink\n"
                                  "number 275-1234 = 127.0.0.1:1\n",
                                  s, error))
      << error;
  ASSERT_TRUE(platform::io::Install(s, error)) << error;
  EXPECT_EQ(dial("5"), Emulation::kAnsiBbs);
  EXPECT_EQ(dial("6"), Emulation::kVorlink);
  EXPECT_EQ(dial("2751234"), std::nullopt) << "the user's own line for the home BBS wins";
  EXPECT_EQ(dial("127.0.0.1:23"), std::nullopt);
  ASSERT_TRUE(platform::io::ParseSettings("number 275-1234 = 127.0.0.1:1 vorlink\n", s, error)) << error;
  ASSERT_TRUE(platform::io::Install(s, error)) << error;
  EXPECT_EQ(dial("2751234"), Emulation::kVorlink);
  ASSERT_TRUE(platform::io::Install(platform::io::DefaultSettings(), error)) << error;
  EXPECT_EQ(dial("2751234"), Emulation::kAnsiBbs);
  EXPECT_EQ(dial("0112751234"), Emulation::kAnsiBbs);
  platform::io::Shutdown();
}
