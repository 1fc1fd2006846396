/*
 * Runs the modem search, the opening of the port and the first-run dialogue against serial lines
 * with a scripted or built-in modem at the far end. A byte the program sends reaches the line's
 * OnSend, where ScriptedModem collects a command and writes its answer back; the tests then read
 * the setup record, the bytes sent and the screen. The fixture resets the driver tables and the
 * console before and after a test, as they outlive it. Keys are queued before a dialogue starts or
 * pushed by a poller while it waits.
 */
#include "app/modem_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "comm/comm_error.h"
#include "comm/port_driver.h"
#include "comm/uart_chip.h"
#include "comm/uart_driver.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "platform/line/hayes_modem.h"
#include "session/open_port.h"
#include "session/startup_state.h"
#include "support/console_screen.h"
#include "support/scripted_line.h"
#include "support/temp_dir.h"

using platform::HostClock;
using session::SetupRecord;
using testsupport::ScriptedLine;

namespace {

// A scripted Hayes modem on a scripted line: echo as configured, "OK" to "at z", the
// product code to "at i0". Records the command lines it received.
struct ScriptedModem {
  bool Echo = true;
  bool Answers = true;
  int SilentSearches = 0;  // searches ("at z") left unanswered before it answers
  std::string Product = "2400";
  std::string Line;
  std::vector<std::string> Commands;

  // OnSend keeps this object's address and a reference to the line, so the modem must stay in
  // place and alive while the program can still send on it.
  void Attach(ScriptedLine& l) {
    l.PeerLines = {true, true, false, false};  // CTS, DSR on: an idle modem
    l.OnSend = [this, &l](std::uint8_t c) {
      if (Echo) l.Write(std::string(1, static_cast<char>(c)));
      if (c != '\r') {
        Line.push_back(static_cast<char>(c));
        return;
      }
      Commands.push_back(Line);
      // A silent search counts down and gets nothing beyond the echo: with SilentSearches at 1 the
      // first "at z" passes unanswered and the second gets OK.
      if (Line == "at z" && SilentSearches > 0) {
        --SilentSearches;
      } else if (Answers) {
        if (Line == "at i0") l.Write("\r\n" + Product + "\r\n");
        l.Write("\r\nOK\r\n");
      }
      Line.clear();
    };
  }
};

class ProbeAndOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    comm::InitPortDriver();
    comm::InitUartDriver();
    comm::ResetComTables();
    platform::console::ResetHeadless();
    CommError = 0;
  }
  void TearDown() override {
    app::CloseModemPort();
    comm::ClosePortsAtExit();
    comm::ResetComTables();
    platform::console::ResetHeadless();
  }
  // The line end after each row keeps a search from matching text that runs over two rows, so an
  // expected message has to stand on one row.
  static std::string Screen() {
    std::string s;
    for (int row = 1; row <= platform::console::kRows; ++row) s += support::ScreenRow(row) + "\n";
    return s;
  }
  testsupport::ScriptedPorts ports_;
};

struct Found {
  std::uint16_t Port;
  std::int32_t Speed, Model;
  std::uint16_t Irq;
};

}  // namespace

TEST_F(ProbeAndOpen, BuiltInModemOnCom1IsFoundAsA28800) {
  platform::RegisterModemBackend();
  std::string error;
  ASSERT_NE(ports_.AttachKind(0, "modem", "", error), nullptr) << error;
  SetupRecord r;
  app::ProbeModem(r);
  EXPECT_EQ(r.PortNumber, 1);
  EXPECT_EQ(r.PortSpeed, 38400);
  EXPECT_EQ(r.ModemModel, 28800);
  EXPECT_EQ(r.PortIrq, 4);
}

// Each row puts scripted modems behind COM1/COM2 (nullptr: no port) and expects what the
// search sets.
TEST_F(ProbeAndOpen, ScriptedModemsAsATable) {
  // Port 0 in Expected marks a search that found nothing: speed and model are both 2400 and there
  // is no IRQ. Otherwise the line may run faster than the modem: a 9600 gets 19200, a 14400 or
  // 28800 gets 38400, while a 2400 stays at 2400.
  struct Row {
    const char* Name;
    const char* Com1;  // answer to "at i0"
    bool Com1Echo;
    const char* Com2;
    Found Expected;
  } rows[] = {
      {"2400 modem on COM2", nullptr, true, "2400", {2, 2400, 2400, 3}},
      {"product code 96", "9600", true, nullptr, {1, 19200, 9600, 4}},
      {"product code 14", "14400", true, nullptr, {1, 38400, 14400, 4}},
      {"echo off puts no code in 11-12", "28800", false, nullptr, {0, 2400, 2400, 0}},
      {"short answer to at i0 is no code", "", true, nullptr, {0, 2400, 2400, 0}},
      {"unknown code on COM1, 28800 on COM2", "33600", true, "28800", {2, 38400, 28800, 3}},
  };
  for (const Row& row : rows) {
    // Removes the previous row's lines: the first row leaves a modem on COM2, where the second row
    // expects no port.
    for (int c = 0; c < 4; ++c) platform::io::DetachPort(c);
    ScriptedModem m1, m2;
    // The pointer is tested, not the text: "" attaches a modem that answers "at i0" with an empty
    // product line, nullptr attaches none.
    if (row.Com1) {
      m1.Product = row.Com1;
      m1.Echo = row.Com1Echo;
      m1.Attach(ports_.Attach(0));
    }
    if (row.Com2) {
      m2.Product = row.Com2;
      m2.Attach(ports_.Attach(1));
    }
    SetupRecord r;
    app::ProbeModem(r);
    EXPECT_EQ(r.PortNumber, row.Expected.Port) << row.Name;
    EXPECT_EQ(r.PortSpeed, row.Expected.Speed) << row.Name;
    EXPECT_EQ(r.ModemModel, row.Expected.Model) << row.Name;
    EXPECT_EQ(r.PortIrq, row.Expected.Irq) << row.Name;
    comm::ClosePortsAtExit();
  }
}

TEST_F(ProbeAndOpen, StatusOtherThan30hIsPassedOverWithoutAWord) {
  ScriptedLine& com1 = ports_.Attach(0);
  // In the modem status CTS is bit 10h and DSR 20h, so an idle modem reads 30h. Bit 01h records a
  // change of CTS, so CTS coming on late gives 10h + 20h + 01h = 31h.
  com1.PeerLines = {false, true, false, false};  // DSR on, CTS off ...
  ScriptedModem m2;
  m2.Product = "28800";
  m2.Attach(ports_.Attach(1));
  // ... and CTS comes on during the half-second wait: the status reads 31h (CTS changed).
  const std::int64_t start = HostClock::MonotonicMs();
  const int poller = platform::AddPoller([&] {
    if (!com1.PeerLines.Cts && HostClock::MonotonicMs() - start > 100) com1.PeerLines.Cts = true;
    return false;
  });
  SetupRecord r;
  app::ProbeModem(r);
  // The poller refers to locals of this test and must be gone before they are.
  platform::RemovePoller(poller);
  EXPECT_EQ(com1.Sent(), "");
  EXPECT_EQ(r.PortNumber, 2);
  EXPECT_EQ(r.ModemModel, 28800);
}

TEST_F(ProbeAndOpen, APortThatNeverAnswersOkCostsAbout37Seconds) {
  ScriptedModem silent;
  silent.Answers = false;
  silent.Echo = false;
  silent.Attach(ports_.Attach(0));
  const std::int64_t start = HostClock::MonotonicMs();
  SetupRecord r;
  app::ProbeModem(r);
  const std::int64_t spent = HostClock::MonotonicMs() - start;
  EXPECT_GE(spent, 3600);
  EXPECT_LE(spent, 3800);
  EXPECT_EQ(silent.Commands, std::vector<std::string>{"at z"});  // no "at i0"
  EXPECT_EQ(r.PortNumber, 0);
}

TEST_F(ProbeAndOpen, OpenSetsFifoFlowAndSendsTheInitString) {
  // Flow 1 is expected to turn on software flow and leave the hardware lines alone, 2 the reverse,
  // 0 and 3 neither. Fifo follows the chip: true for the 16550A, false for the 16450.
  struct Row {
    platform::io::UartVariant Uart;
    std::uint8_t Flow;
    bool Fifo;
  } rows[] = {
      {platform::io::UartVariant::k16550A, 2, true},
      {platform::io::UartVariant::k16450, 1, false},
      {platform::io::UartVariant::k16550A, 3, true},
      {platform::io::UartVariant::k16550A, 0, true},  // as "/MANUAL" leaves it: none, and nothing to report
  };
  for (const Row& row : rows) {
    platform::console::ResetHeadless();
    ScriptedLine& line = ports_.Attach(0, row.Uart);
    line.PeerLines = {true, true, false, false};  // CTS on: hardware flow lets the string out
    SetupRecord r;
    session::SetDefaults(r);
    r.PortNumber = 1;
    r.PortSpeed = 38400;
    r.PortIrq = 4;
    r.FlowControl = row.Flow;
    app::OpenModemPort(r);
    comm::SerialPort* p = session::ModemPort();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(session::ModemObject(), nullptr);
    EXPECT_EQ(session::Has16550A, row.Fifo);
    EXPECT_EQ(p->XonXoffState() != 0 || p->Port->SwFlowOptions != 0, row.Flow == 1);
    EXPECT_EQ(p->Port->HwRxLines != 0, row.Flow == 2);
    // Gives the init string service calls in which to go out before TakeSent reads the line; it is
    // expected whole, with a carriage return at its end.
    for (int i = 0; i < 200; ++i) platform::ServicePoint();
    EXPECT_EQ(line.TakeSent(), "AT ZE0\r");
    EXPECT_TRUE(line.Dtr());
    EXPECT_EQ(session::PortSetup().FlowControl, row.Flow);
    // "inválid" is the common stem of the messages for a bad serial, IRQ or flow value, so one
    // search rules out all three.
    EXPECT_EQ(Screen().find(platform::Utf8ToCp860("inválid")), std::string::npos) << int(row.Flow) << "\n" << Screen();
    app::CloseModemPort();
    EXPECT_EQ(session::ModemPort(), nullptr);
    EXPECT_EQ(session::ModemObject(), nullptr);
    EXPECT_FALSE(line.Dtr());
  }
}

// Values a damaged setup.cin may hold are never used as indices; what cannot be used is said.
TEST_F(ProbeAndOpen, OutOfRangeValuesAreReportedNotUsed) {
  ports_.Attach(0);
  // A bad port number or a missing chip leaves the modem port closed. A bad IRQ or flow value gets
  // a substitute and the port still opens: COM1 with IRQ 9 goes on with IRQ 4.
  struct Row {
    std::uint16_t Port, Irq;
    std::uint8_t Flow;
    bool Opens;
    const char* Message;
  } rows[] = {
      {7, 4, 2, false, "Serial 7 inválida no setup.cin"},
      {65535, 4, 2, false, "Serial 65535 inválida no setup.cin"},
      {1, 9, 2, true, "IRQ 9 inválida no setup.cin; usando IRQ 4"},
      {1, 4, 200, true, "Controle de fluxo 200 inválido no setup.cin; sem controle"},
      {2, 3, 2, false, "Problema 8906 abrindo a serial"},  // COM2 has no UART
  };
  for (const Row& row : rows) {
    platform::console::ResetHeadless();
    SetupRecord r;
    session::SetDefaults(r);
    r.PortNumber = row.Port;
    r.PortIrq = row.Irq;
    r.PortSpeed = 38400;
    r.FlowControl = row.Flow;
    app::OpenModemPort(r);
    EXPECT_EQ(session::ModemPort() != nullptr, row.Opens) << row.Message;
    EXPECT_NE(Screen().find(platform::Utf8ToCp860(row.Message)), std::string::npos) << row.Message << "\n" << Screen();
    app::CloseModemPort();
    app::CloseModemPort();  // closing what is closed is harmless
  }
}

TEST_F(ProbeAndOpen, FirstRunAsksTheNameAgainThenFindsAndSaves) {
  support::TempDir dir;
  platform::RegisterModemBackend();
  std::string error;
  ASSERT_NE(ports_.AttachKind(0, "modem", "", error), nullptr) << error;
  // Spaces only are an empty name: asked again. Then the name, and Enter after the result.
  for (char c : std::string("   \rAna Souza\r\r")) platform::console::PushKey(static_cast<std::uint8_t>(c));
  app::FirstRunSetup();
  const SetupRecord& s = session::MainSetup();
  EXPECT_EQ(s.UserName.str(), "Ana Souza");
  EXPECT_EQ(s.PortNumber, 1);
  EXPECT_EQ(s.PortSpeed, 38400);
  EXPECT_EQ(s.ModemModel, 28800);
  EXPECT_EQ(s.FlowControl, 2);
  EXPECT_EQ(s.DialPrefix.str(), "AT DP");
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Modem 28800 encontrado na serial 1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Velocidade setada para 38400"), std::string::npos) << screen;
  EXPECT_EQ(dir.Read("setup.cin").size(), 217u);
  // The setup file may still be open after the save; closing it here keeps it from staying open
  // past its directory and into the next test.
  session::CloseSetupFile();
}

TEST_F(ProbeAndOpen, NoModemFoundAsksAndRRepeatsTheSearch) {
  support::TempDir dir;
  ScriptedModem late;  // switched on only after the first search
  late.Product = "2400";
  late.SilentSearches = 1;
  late.Attach(ports_.Attach(1));
  for (char c : std::string("Ana\rr\r")) platform::console::PushKey(static_cast<std::uint8_t>(c));
  app::FirstRunSetup();
  const SetupRecord& s = session::MainSetup();
  EXPECT_EQ(std::count(late.Commands.begin(), late.Commands.end(), "at z"), 2);
  EXPECT_EQ(s.PortNumber, 2);
  EXPECT_EQ(s.ModemModel, 2400);
  EXPECT_EQ(s.FlowControl, 1);  // software flow for a 2400 modem
  EXPECT_NE(Screen().find("Modem 2400 encontrado na serial 2"), std::string::npos) << Screen();
  EXPECT_EQ(dir.Read("setup.cin").size(), 217u);
  session::CloseSetupFile();
}

TEST_F(ProbeAndOpen, NoModemFoundAndSEndsTheProgramWithoutSaving) {
  support::TempDir dir;
  for (char c : std::string("Ana\rs")) platform::console::PushKey(static_cast<std::uint8_t>(c));
  // The block runs in a child process, where ending the program does not end the tests. Exit code
  // 3 would mean that FirstRunSetup returned, so the test passes only on an exit with 0. The
  // directory is on disk, so the read below sees what the child did there.
  EXPECT_EXIT(
      {
        app::FirstRunSetup();
        std::_Exit(3);  // not reached: "S" leaves the program
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(dir.Read("setup.cin"), "");
}

// Inside a multitasker the first run only warns, naming it, and ends: no search, no file.
TEST_F(ProbeAndOpen, FirstRunUnderAMultitaskerWarnsAndEnds) {
  support::TempDir dir;
  for (const bool desqview : {true, false}) {
    const std::string name = desqview ? "Desqview" : "Windows";
    // EXPECT_EXIT looks for this as a regular expression in the child's stderr, hence the escaped
    // full stops. The lines are the title, an empty window row and four rows of text, in the order
    // the poller prints them.
    const std::string expected = " AVISO \n\nVocê está rodando o Vorlink pela primeira vez sob uma janela\ndo " + name +
                                 "\\. Para o reconhecimento do modem ser feito é necessário\n"
                                 "que você rode o Vorlink pela primeira vez fora do " +
                                 name + "\\.\nDepois disso você poderá rodar sob " + name + "\\.\n";
    EXPECT_EXIT(
        {
          session::UnderDesqview = desqview;
          session::UnderWindows = !desqview;
          // While the warning waits for a key: the window's rows to stderr, then the key.
          platform::AddPoller([] {
            // Pollers are called repeatedly while the warning waits; the flag limits this one to a
            // single print and a single key. Each child process starts with the flag false, as the
            // parent never adds this poller.
            static bool shown = false;
            if (shown) return false;
            shown = true;
            std::string title = support::ScreenRow(10, 30, 50);
            std::fprintf(stderr, "%s\n", title.substr(title.find(' '), 7).c_str());
            for (int row = 11; row <= 15; ++row) {
              std::string text = support::ScreenRow(row, 6, 74);
              // A blank row becomes "" here, as npos + 1 is 0; row 11 gives the empty line of the
              // expected text.
              text.erase(text.find_last_not_of(' ') + 1);
              std::fprintf(stderr, "%s\n", platform::Cp860ToUtf8(text).c_str());
            }
            platform::console::PushKey(13);
            return true;
          });
          app::FirstRunSetup();
          std::_Exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), expected)
        << name;
  }
  EXPECT_EQ(dir.Read("setup.cin"), "");
}
