// The PgUp and PgDn menus as the user drives them: item, name prompt, the messages, and the
// terminal's screen afterwards. The launchers of the other protocols are doubles that run a
// scripted engine through the common launcher steps; the Zmodem items run the real engine.
#include "term/transfer_front_end.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/serial_port.h"
#include "platform/console.h"
#include "platform/cp860.h"
#include "platform/host_clock.h"
#include "platform/service.h"
#include "support/console_screen.h"
#include "support/scripted_line.h"
#include "support/temp_dir.h"
#include "ui/screen_utilities.h"

namespace {

namespace con = platform::console;
using support::ScreenRow;

constexpr int kDown = 256 + 80;
constexpr int kEnter = 13;

// An engine that opens and closes its progress window and ends with a chosen code.
class ScriptedEngine : public xfer::Protocol {
 public:
  ScriptedEngine(xfer::TransferPort& line, std::uint16_t code) : Protocol(line, 0), code_(code) {}
  void Transmit() override { Run(); }
  void Receive() override { Run(); }

 private:
  void Run() {
    PathName = "ARQUIVO.BIN";
    FileSize = BytesTransferred = 100;
    ShowStatus(true, false);
    ShowStatus(false, true);
    CommError = code_;
  }
  std::uint16_t code_;
};

// What the launcher doubles were asked to do, and the code their engine ends with.
struct LauncherLog {
  std::vector<std::string> calls;
  std::uint16_t code = 0;
};
LauncherLog g_log;

void RunScripted(std::string_view title, bool send) {
  term::Launch l;
  l.title = title;
  l.send = send;
  l.success_message = !send;  // as the other protocols' senders
  term::RunLauncher(l, [](xfer::TransferPort& line) -> std::unique_ptr<xfer::Protocol> {
    return std::make_unique<ScriptedEngine>(line, g_log.code);
  });
}

term::ProtocolLaunchers Doubles() {
  term::ProtocolLaunchers d;
  d.AsciiUpload = [](std::string_view mask) {
    g_log.calls.push_back("AsciiUpload " + std::string(mask));
    RunScripted("ASCII", true);
  };
  d.YmodemGUpload = [](std::string_view mask) { g_log.calls.push_back("YmodemGUpload " + std::string(mask)); };
  d.XmodemUpload = [](std::string_view mask) { g_log.calls.push_back("XmodemUpload " + std::string(mask)); };
  d.XmodemDownload = [](std::string_view name) {
    g_log.calls.push_back("XmodemDownload " + std::string(name));
    RunScripted("XModem", false);
  };
  d.YmodemGDownload = [] {
    g_log.calls.push_back("YmodemGDownload");
    RunScripted("YModem-G", false);
  };
  return d;
}

bool OnScreen(std::string_view text) {
  for (int row = 1; row <= con::kRows; ++row)
    if (ScreenRow(row).find(text) != std::string::npos) return true;
  return false;
}

void Type(const std::vector<int>& keys) {
  for (int k : keys)
    if (k >= 256)
      con::PushKey(0, static_cast<std::uint8_t>(k - 256));
    else
      con::PushKey(static_cast<std::uint8_t>(k));
}

class TransferMenus : public support::ConsoleScreen {
 protected:
  void SetUp() override {
    ConsoleScreen::SetUp();
    ui::AllocateScreenBuffer();
    machine_ = std::make_unique<testsupport::ScriptedPorts>();
    machine_->Attach(0);  // a far side that never answers
    port_ = comm::SerialPort::InitDefault(0, 38400);
    ASSERT_TRUE(port_);
    setup_.ModemModel = 28800;
    term::SetTransferPort(port_.get(), setup_);
    saved_launchers_ = term::Launchers();
    term::Launchers() = Doubles();
    g_log = {};
    // The terminal's screen before PgUp or PgDn.
    con::GotoXY(1, 1);
    con::WriteText("Tela do terminal");
  }
  void TearDown() override {
    for (int id : pollers_) platform::RemovePoller(id);
    term::Launchers() = saved_launchers_;
    term::SetTransferPort(nullptr, setup_);
    if (port_) port_->Done();
    port_.reset();
    machine_.reset();
    ConsoleScreen::TearDown();
  }

  // Keys typed once `text` shows (the menus empty the keyboard before their prompts).
  void TypeWhenShown(std::string text, std::vector<int> keys) {
    auto done = std::make_shared<bool>(false);  // pollers may be copied
    pollers_.push_back(platform::AddPoller([text, keys, done] {
      if (*done || !OnScreen(text)) return false;
      *done = true;
      Type(keys);
      return true;
    }));
  }

  std::vector<int> pollers_;
  support::TempDir dir_;
  app::SetupRecord setup_;
  std::unique_ptr<testsupport::ScriptedPorts> machine_;
  std::unique_ptr<comm::SerialPort> port_;
  term::ProtocolLaunchers saved_launchers_;
};

TEST_F(TransferMenus, DownloadItemsStartTheirReceiveAndTheTerminalScreenComesBack) {
  struct Case {
    const char* item;
    std::vector<int> menu_keys;
    std::vector<int> name_keys;  // typed at "Nome: "
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"ZMODEM", {kEnter}, {}, {}},
      {"YMODEM-G: no name asked", {kDown, kEnter}, {}, {"YmodemGDownload"}},
      {"XMODEM: the name typed", {kDown, kDown, kEnter}, {'A', '.', 'B', 'I', 'N', kEnter}, {"XmodemDownload A.BIN"}},
      {"XMODEM: an empty name starts nothing", {kDown, kDown, kEnter}, {kEnter}, {}},
      {"Cancelar", {kDown, kDown, kDown, kEnter}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    g_log = {};
    Type(c.menu_keys);
    if (!c.name_keys.empty()) TypeWhenShown("Nome: ", c.name_keys);
    term::DownloadMenu();
    EXPECT_EQ(g_log.calls, c.calls);
    EXPECT_EQ(ScreenRow(1, 1, 16), "Tela do terminal");
    EXPECT_EQ(con::QueuedKeys(), 0);
    EXPECT_EQ(term::CurrentProtocol, nullptr);
  }
}

}  // namespace
