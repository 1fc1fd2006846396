// The PgUp and PgDn menus as the user drives them: item, name prompt, the messages, and the
// terminal's screen afterwards. The launchers of the other protocols are doubles that run a
// scripted engine through the common launcher steps; the Zmodem items run the real engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_error.h"
#include "comm/serial_port.h"
#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "support/console_screen.h"
#include "support/peer_line.h"
#include "support/scripted_line.h"
#include "support/temp_dir.h"
#include "term/transfer_front_end.h"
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
  std::vector<std::string> Calls;
  std::uint16_t Code = 0;
};
LauncherLog g_log;

void RunScripted(std::string_view title, bool send) {
  term::Launch l;
  l.Title = title;
  l.Send = send;
  l.SuccessMessage = !send;  // as the other protocols' senders
  term::RunLauncher(l, [](xfer::TransferPort& line) -> std::unique_ptr<xfer::Protocol> {
    return std::make_unique<ScriptedEngine>(line, g_log.Code);
  });
}

term::ProtocolLaunchers Doubles() {
  term::ProtocolLaunchers d;
  d.AsciiUpload = [](std::string_view mask) {
    g_log.Calls.push_back("AsciiUpload " + std::string(mask));
    RunScripted("ASCII", true);
  };
  d.YmodemGUpload = [](std::string_view mask) { g_log.Calls.push_back("YmodemGUpload " + std::string(mask)); };
  d.XmodemUpload = [](std::string_view mask) { g_log.Calls.push_back("XmodemUpload " + std::string(mask)); };
  d.XmodemDownload = [](std::string_view name) {
    g_log.Calls.push_back("XmodemDownload " + std::string(name));
    RunScripted("XModem", false);
  };
  d.YmodemGDownload = [] {
    g_log.Calls.push_back("YmodemGDownload");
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

// The user at the screen: types when a prompt shows, and notes how long a text was seen.
class User {
 public:
  User() = default;
  User(const User&) = delete;
  User& operator=(const User&) = delete;
  ~User() {
    for (int id : pollers_) platform::RemovePoller(id);
  }

  // Keys typed once `text` shows (the menus empty the keyboard before their prompts); the
  // flag tells whether it showed.
  std::shared_ptr<bool> TypeWhenShown(std::string_view shown, std::vector<int> keys) {
    std::string text(shown);
    auto done = std::make_shared<bool>(false);  // pollers may be copied
    pollers_.push_back(platform::AddPoller([text, keys, done] {
      if (*done || !OnScreen(text)) return false;
      *done = true;
      Type(keys);
      return true;
    }));
    return done;
  }

  // How long `text` stayed on the screen: virtual milliseconds between the first and the
  // last look that saw it (a look every 20 ms, which keeps long time-outs quick).
  struct Sighting {
    std::int64_t First = -1, Last = -1, Looked = -1000;
    std::int64_t Ms() const { return First < 0 ? 0 : Last - First; }
  };
  std::shared_ptr<Sighting> Watch(std::string_view shown) {
    std::string text(shown);
    auto seen = std::make_shared<Sighting>();
    pollers_.push_back(platform::AddPoller([text, seen] {
      const std::int64_t now = platform::HostClock::MonotonicMs();
      if (now - seen->Looked < 20) return false;
      seen->Looked = now;
      if (OnScreen(text)) {
        seen->Last = now;
        if (seen->First < 0) seen->First = now;
      }
      return false;
    }));
    return seen;
  }

 private:
  std::vector<int> pollers_;
};

class TransferMenus : public support::ConsoleScreen {
 protected:
  void SetUp() override {
    ConsoleScreen::SetUp();
    ui::AllocateScreenBuffer();
    machine_ = std::make_unique<testsupport::ScriptedPorts>();
    line_ = &machine_->Attach(0);  // a far side that never answers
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
    term::Launchers() = saved_launchers_;
    term::SetTransferPort(nullptr, setup_);
    if (port_) port_->Done();
    port_.reset();
    machine_.reset();
    ConsoleScreen::TearDown();
  }

  User user_;
  support::TempDir dir_;
  session::SetupRecord setup_;
  std::unique_ptr<testsupport::ScriptedPorts> machine_;
  testsupport::ScriptedLine* line_ = nullptr;
  std::unique_ptr<comm::SerialPort> port_;
  term::ProtocolLaunchers saved_launchers_;
};

TEST_F(TransferMenus, DownloadItemsStartTheirReceiveAndTheTerminalScreenComesBack) {
  struct Case {
    const char* Item;
    std::vector<int> MenuKeys;
    std::vector<int> NameKeys;  // typed at "Nome: "
    std::vector<std::string> Calls;
  };
  const Case cases[] = {
      {"ZMODEM", {kEnter}, {}, {}},
      {"YMODEM-G: no name asked", {kDown, kEnter}, {}, {"YmodemGDownload"}},
      {"XMODEM: the name typed", {kDown, kDown, kEnter}, {'A', '.', 'B', 'I', 'N', kEnter}, {"XmodemDownload A.BIN"}},
      {"XMODEM: an empty name starts nothing", {kDown, kDown, kEnter}, {kEnter}, {}},
      {"Cancelar", {kDown, kDown, kDown, kEnter}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Item);
    g_log = {};
    Type(c.MenuKeys);
    if (!c.NameKeys.empty()) user_.TypeWhenShown("Nome: ", c.NameKeys);
    term::DownloadMenu();
    EXPECT_EQ(g_log.Calls, c.Calls);
    EXPECT_EQ(ScreenRow(1, 1, 16), "Tela do terminal");
    EXPECT_EQ(con::QueuedKeys(), 0);
    EXPECT_EQ(term::CurrentProtocol, nullptr);
  }
}

// The name field opens with the upload directory and the cursor after it; what is typed
// there is the name or the mask, and nothing starts unless something matches.
TEST_F(TransferMenus, UploadItemsSendTheNameOrMaskTyped) {
  std::filesystem::create_directories(dir_.path() / "up");
  for (const char* f : {"up/a.txt", "up/b.txt", "up/c.dat"}) dir_.Write(f, "x");
  setup_.UploadPath = "up/";
  term::SetTransferPort(port_.get(), setup_);
  constexpr int kBackspace = 8;
  struct Case {
    const char* Item;
    std::vector<int> MenuKeys;
    std::vector<int> NameKeys;  // typed at "Nome: "
    std::vector<std::string> Calls;
    bool NotFound = false;  // "Arquivo não encontrado", then a key
  };
  const Case cases[] = {
      {"ASCII, a name", {kDown, kEnter}, {'a', '.', 't', 'x', 't', kEnter}, {"AsciiUpload up/a.txt"}},
      {"YModem-G, a mask", {kDown, kDown, kEnter}, {'*', '.', 't', 'x', 't', kEnter}, {"YmodemGUpload up/*.txt"}},
      {"XMODEM", {kDown, kDown, kDown, kEnter}, {'c', '*', '.', '*', kEnter}, {"XmodemUpload up/c*.*"}},
      {"a mask that matches nothing", {kDown, kEnter}, {'*', '.', 'z', 'i', 'p', kEnter}, {}, true},
      {"the directory erased: an empty name", {kDown, kEnter}, {kBackspace, kBackspace, kBackspace, kEnter}, {}},
      {"Cancelar upload: no prompt", {kDown, kDown, kDown, kDown, kEnter}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Item);
    g_log = {};
    User user;
    Type(c.MenuKeys);
    if (!c.NameKeys.empty()) user.TypeWhenShown("Nome: ", c.NameKeys);
    auto not_found = user.TypeWhenShown("Arquivo não encontrado"_cp, {'x'});
    term::UploadMenu();
    EXPECT_EQ(g_log.Calls, c.Calls);
    EXPECT_EQ(*not_found, c.NotFound);
    EXPECT_EQ(ScreenRow(1, 1, 16), "Tela do terminal");
    EXPECT_EQ(con::QueuedKeys(), 0);
  }
}

// With the default (empty) upload directory the field's cursor opens on its second cell:
// the blank before the typed name is not part of it, in either prompt.
TEST_F(TransferMenus, ANameTypedWithoutADirectoryHasNoLeadingBlank) {
  dir_.Write("a.txt", "x");
  setup_.UploadPath = "";
  term::SetTransferPort(port_.get(), setup_);
  Type({kDown, kEnter});
  user_.TypeWhenShown("Nome: ", {'a', '.', 't', 'x', 't', kEnter});
  auto not_found = user_.TypeWhenShown("Arquivo não encontrado"_cp, {'x'});
  term::UploadMenu();
  EXPECT_FALSE(*not_found);
  Type({kDown, kDown, kEnter});
  user_.TypeWhenShown("Nome: ", {' ', 'B', '.', 'Z', 'I', 'P', kEnter});
  term::DownloadMenu();
  EXPECT_EQ(g_log.Calls, (std::vector<std::string>{"AsciiUpload a.txt", "XmodemDownload B.ZIP"}));
}

// The outcome line is painted over as soon as the launcher returns (the terminal clears its
// window, the menus restore the screen): it has to stay a moment first.
TEST_F(TransferMenus, TheOutcomeStaysOnScreenBeforeTheScreenComesBack) {
  std::filesystem::create_directories(dir_.path() / "up");
  dir_.Write("up/a.txt", "a");
  setup_.UploadPath = "up/";
  term::SetTransferPort(port_.get(), setup_);
  struct Case {
    const char* Path;
    void (*Run)();
    std::vector<int> MenuKeys;
    std::vector<int> NameKeys;
    std::uint16_t Code;
    std::string_view Outcome;
  };
  const Case cases[] = {
      {"download menu, YMODEM-G", term::DownloadMenu, {kDown, kEnter}, {}, 0, "Transferência completada"_cp},
      {"upload menu, ASCII: the engine found nothing",
       term::UploadMenu,
       {kDown, kEnter},
       {'a', '.', 't', 'x', 't', kEnter},
       comm::kErrNoFileMatch,
       "Nenhum arquivo encontrado para mandar"},
      {"upload menu, ASCII: Esc",
       term::UploadMenu,
       {kDown, kEnter},
       {'a', '.', 't', 'x', 't', kEnter},
       comm::kErrAborted,
       "Erro na transferência : 2926"_cp},
      {"automatic download, the sender cancels", term::ZmodemDownload, {}, {}, 0, "Erro na transferência : 9902"_cp},
  };
  // A Zmodem sender that cancels as soon as the receiver speaks.
  line_->OnSend = [this](std::uint8_t) { line_->Write(std::string(8, '\x18')); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    g_log = {};
    g_log.Code = c.Code;
    Type(c.MenuKeys);
    if (!c.NameKeys.empty()) user_.TypeWhenShown("Nome: ", c.NameKeys);
    auto seen = user_.Watch(c.Outcome);
    c.Run();
    EXPECT_GE(seen->Ms(), 1500);
    EXPECT_EQ(ScreenRow(1, 1, 16), "Tela do terminal");
  }
}

// A key cuts the wait short and is not lost: it goes to whatever reads keys next (the
// terminal sends it to the BBS).
TEST_F(TransferMenus, AKeyEndsTheOutcomesWaitAndIsKept) {
  Type({kDown, kEnter});
  user_.TypeWhenShown("Transferência completada"_cp, {'x'});
  const std::int64_t start = platform::HostClock::MonotonicMs();
  term::DownloadMenu();
  EXPECT_LT(platform::HostClock::MonotonicMs() - start, 500);
  ASSERT_EQ(con::QueuedKeys(), 1);
  EXPECT_EQ(con::ReadKey(), 'x');
}

// "Upload em ZMODEM" with a mask, against rz: every match arrives, nothing else.
class ZmodemUploadMenu : public support::ConsoleScreen {};

TEST_F(ZmodemUploadMenu, AMaskSendsEveryMatchToRz) {
  if (!std::filesystem::exists("/usr/bin/rz")) GTEST_SKIP() << "lrzsz is not installed";
  support::TempDir dir;
  std::filesystem::create_directories(dir.path() / "up");
  std::filesystem::create_directories(dir.path() / "down");
  std::string a(3000, '\0'), b(70000, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 151 + 3);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i * 7);
  dir.Write("up/a.txt", a);
  dir.Write("up/b.txt", b);
  dir.Write("up/c.dat", "not this one");
  zpeer::PeerLine peer("cd " + (dir.path() / "down").string() + " && exec rz -q");
  ASSERT_TRUE(peer.ok());
  ui::AllocateScreenBuffer();
  session::SetupRecord setup;
  setup.UploadPath = "up/";
  setup.ModemModel = 28800;
  term::SetTransferPort(&peer.port(), setup);
  User user;
  Type({kEnter});
  user.TypeWhenShown("Nome: ", {'*', '.', 't', 'x', 't', kEnter});
  term::UploadMenu();
  EXPECT_TRUE(peer.WaitForExit(10000));
  EXPECT_EQ(dir.Read("down/a.txt"), a);
  EXPECT_EQ(dir.Read("down/b.txt"), b);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "down" / "c.dat"));
  term::SetTransferPort(nullptr, setup);
}

}  // namespace
