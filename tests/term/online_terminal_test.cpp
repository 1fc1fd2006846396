#include "term/online_terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/cp860.h"
#include "platform/dos/host_clock.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"
#include "support/console_screen.h"
#include "support/temp_dir.h"
#include "support/terminal_line_test.h"
#include "term/ansi_emulator.h"
#include "term/capture_log.h"
#include "term/line.h"
#include "term/scrollback.h"
#include "term/terminal_actions.h"
#include "term/transfer_front_end.h"
#include "ui/screen_utilities.h"

namespace con = platform::console;

namespace {

using support::Ext;
constexpr int kAltD = Ext(32), kAltH = Ext(35), kAltL = Ext(38), kAltX = Ext(45), kF1 = Ext(59), kF2 = Ext(60),
              kF3 = Ext(61), kF7 = Ext(65), kAltEq = Ext(131);

// One step of the far side's script: bytes arriving, keys typed, or quiet passes.
struct Step {
  std::string Receive;
  std::vector<int> Keys;
  int Quiet = 0;
  std::function<void()> Look;  // a look at the screen at this point
};
Step Receive(std::string bytes) { return {std::move(bytes), {}, 0, {}}; }
Step Keys(std::vector<int> keys) { return {"", std::move(keys), 0, {}}; }
Step Quiet(int passes) { return {"", {}, passes, {}}; }
Step Look(std::function<void()> look) { return {"", {}, 0, std::move(look)}; }

class OnlineTerminalTest : public support::TerminalLineTest {
 protected:
  void SetUp() override {
    TerminalLineTest::SetUp();
    port_.OnIdle = [this] { NextStep(); };
  }

  // Each time the line is quiet the next step happens; after the script the user leaves.
  void NextStep() {
    if (quiet_ > 0) {
      --quiet_;
      return;
    }
    if (next_ >= script_.size()) {
      if (!left_) support::TypeKey(kAltD);
      left_ = true;
      return;
    }
    const Step& s = script_[next_++];
    if (s.Look) s.Look();
    port_.Deliver(s.Receive);
    for (int k : s.Keys) support::TypeKey(k);
    quiet_ = s.Quiet;
  }
  bool Run(std::vector<Step> script, bool automatic_login = false, std::string name = "Fulano",
           std::string password = "segredo") {
    script_ = std::move(script);
    next_ = 0;
    quiet_ = 0;
    left_ = false;
    while (con::KeyPressed()) con::ReadKey();  // nothing left over from an earlier run
    bool leave = false;
    term::OnlineTerminal(name, password, leave, automatic_login);
    return leave;
  }

  std::vector<Step> script_;
  std::size_t next_ = 0;
  int quiet_ = 0;
  bool left_ = false;
};

TEST_F(OnlineTerminalTest, StartsWithTheHintOnRow25AndTextInRows1To24) {
  Run({Receive("ola")});
  EXPECT_EQ(support::ScreenRow(25, 1, 22), "Pressione F1 para HELP");
  EXPECT_EQ(support::ScreenRow(1, 1, 3), "ola");
  EXPECT_EQ(con::Window().Y2, 24);
}

TEST_F(OnlineTerminalTest, ATriggerSplitAcrossReadsStartsOneDownload) {
  int downloads = 0;
  std::size_t received_at_download = 0;
  std::string screen_at_download;
  term::Actions().ZmodemDownload = [&] {
    ++downloads;
    received_at_download = port_.Received;
    screen_at_download = support::ScreenRow(1, 1, 2);
  };
  Run({Receive("ab\x18"), Quiet(3), Receive("B"), Receive("0"), Quiet(2), Receive("0"),
       Receive("0000000000000000\r\n")});
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(received_at_download, 6u);
  EXPECT_EQ(screen_at_download, "ab");
  // The window was cleared after the download; the rest of the header follows.
  EXPECT_EQ(support::ScreenRow(1, 1, 3), "000");
}

// What the BBS wrote right behind a cancelled download's data was taken off the line with
// it: the terminal shows it after the download, as received text.
TEST_F(OnlineTerminalTest, TextAfterACancelledDownloadIsShown) {
  term::Actions().ZmodemDownload = [] { term::TextAfterTransfer() = "\r\nFIM 130"; };
  Run({Receive("\x18"
               "B00"),
       Receive("!")});
  EXPECT_EQ(support::ScreenRow(1, 1, 1), " ");  // the trigger's last byte is the sender's
  EXPECT_EQ(support::ScreenRow(2, 1, 8), "FIM 130!");
  EXPECT_TRUE(term::TextAfterTransfer().empty());
}

TEST_F(OnlineTerminalTest, AutomaticLoginAnswersTheFirstNomeOnly) {
  Run({Receive("Seu nome: "), Quiet(2), Receive("senha?\r\nDigite seu nome de novo: ")}, true);
  EXPECT_EQ(port_.Sent(), "Fulano\rsegredo\r");
}

TEST_F(OnlineTerminalTest, WithoutAutomaticLoginNomeSendsNothing) {
  Run({Receive("Seu nome: ")}, false);
  EXPECT_EQ(port_.Sent(), "");
}

TEST_F(OnlineTerminalTest, AFormFeedClearsTheScreenAndIsNotLogged) {
  support::TempDir dir;
  term::Actions() = {};
  Run({Keys({kAltL, 'c', 'a', 'p', '\r'}), Receive("abc\x0c"
                                                   "d")});
  EXPECT_EQ(support::ScreenRow(1, 1, 2), "d ");
  EXPECT_EQ(dir.Read("cap"), "abcd");
}

TEST_F(OnlineTerminalTest, TheCursorReportGoesOutAtTheNextPass) {
  Run({Receive("\x1b[6nX")});
  ASSERT_EQ(port_.Writes.size(), 1u);
  EXPECT_EQ(port_.Writes[0].Bytes, "\x1b[01;01R");
  EXPECT_EQ(port_.Writes[0].AfterReceived, 4u);  // after the "n", before the "X"
  EXPECT_EQ(con::CharAt(1, 1), 'X');
}

TEST_F(OnlineTerminalTest, KeysGoToTheLineByTheTable) {
  struct {
    int Key;
    std::string Bytes;
  } cases[] = {
      {'a', "a"},
      {27, "\x1b"},
      {kF7, "\x41"},
      {Ext(15), "\x0f"},  // Shift-Tab
      {Ext(72), std::string("\x00\x48", 2)},
      {Ext(80), std::string("\x00\x50", 2)},
      {Ext(75), std::string("\x00\x4b", 2)},
      {Ext(77), std::string("\x00\x4d", 2)},
      {Ext(71), "\x17"},
      {Ext(79), "\x10"},
      {Ext(82), "\x16"},
      {Ext(83), "\x07"},
      {Ext(115), "\x01"},
      {Ext(116), "\x06"},
      {Ext(117), "\x0b"},
      {kF2, "Fulano\r"},
      {kF3, "segredo\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    port_.Writes.clear();
    Run({Keys({c.Key})});
    EXPECT_EQ(port_.Sent(), c.Bytes);
  }
}

TEST_F(OnlineTerminalTest, DoorwayModeSendsEveryExtendedKeyAndBypassesTheEmulator) {
  int helps = 0;
  term::Actions().TerminalHelp = [&] { ++helps; };
  Run({Keys({kAltEq}), Keys({kF1}), Keys({kAltD}), Receive("ABC"), Keys({kAltEq}), Keys({kF1})});
  EXPECT_EQ(port_.Sent(), std::string("\x00\x3b\x00\x20", 4));
  EXPECT_EQ(helps, 1);  // only after doorway mode went off
  // Received text in doorway mode did not reach the cell array.
  EXPECT_NE(support::ScreenRow(1, 1, 3), "ABC");
}

TEST_F(OnlineTerminalTest, AltHDropsDtrAndAltDDoesNot) {
  Run({Keys({kAltD})});
  EXPECT_TRUE(port_.DtrChanges.empty());
  Run({Keys({kAltH})});
  EXPECT_EQ(port_.DtrChanges, (std::vector<bool>{false, true}));
}

TEST_F(OnlineTerminalTest, AltXLeavesWhenConfirmed) {
  bool answer = false;
  term::Actions().ConfirmExit = [&] { return answer; };
  EXPECT_FALSE(Run({Keys({kAltX})}));  // refused: the session goes on until Alt-D
  answer = true;
  EXPECT_TRUE(Run({Keys({kAltX})}));
}

TEST_F(OnlineTerminalTest, AltFunctionKeysSendTheChatFiles) {
  std::vector<std::string> files;
  term::Actions().SendChatFile = [&](std::string_view f) { files.emplace_back(f); };
  Run({Keys({Ext(104), Ext(106), Ext(112), Ext(113)})});
  EXPECT_EQ(files, (std::vector<std::string>{"CHAT.1", "CHAT.3", "CHAT.9", "CHAT.10"}));
}

TEST_F(OnlineTerminalTest, AnEmptyLogNameStopsLogging) {
  support::TempDir dir;
  // Alt-L, "x", Enter: log on. Alt-L, Del (the field opens on the old name), Enter: off.
  Run({Keys({kAltL, 'x', '\r'}), Receive("um"), Keys({kAltL, Ext(83), '\r'}), Receive("dois")});
  EXPECT_FALSE(term::LogActive);
  EXPECT_EQ(dir.Read("x"), "um");
  EXPECT_EQ(support::ScreenRow(1, 1, 7), "umdois ");
}

}  // namespace

namespace {

// Under ansi-bbs, chosen by the settings as vorlink.ini would.
class AnsiBbsTerminalTest : public OnlineTerminalTest {
 protected:
  void SetUp() override {
    OnlineTerminalTest::SetUp();
    platform::io::PlatformSettings s = platform::io::DefaultSettings();
    s.Com[0].Kind = "none";
    s.Emulation = platform::io::Emulation::kAnsiBbs;
    std::string error;
    ASSERT_TRUE(platform::io::Install(s, error)) << error;
  }
  void TearDown() override {
    platform::io::Shutdown();
    OnlineTerminalTest::TearDown();
  }
};

// The quoted text of a table line, its escapes resolved.
std::string Quoted(const std::string& line) {
  const std::size_t open = line.find('"');
  const std::size_t close = line.rfind('"');
  std::string out;
  for (std::size_t i = open + 1; i < close; ++i) {
    if (line[i] != '\\') {
      out.push_back(line[i]);
      continue;
    }
    const char e = line[++i];
    switch (e) {
      case 'e': out.push_back('\x1b'); break;
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'a': out.push_back('\a'); break;
      case 'x':
        out.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
        i += 2;
        break;
      default: out.push_back(e); break;  // \\ and \"
    }
  }
  return out;
}

struct ScreenCase {
  std::string Title;
  // Reads, each followed by the checks that hold once it has been shown.
  struct Read {
    std::string Bytes;
    std::vector<std::string> Checks;
  };
  std::vector<Read> Reads;
};

std::vector<ScreenCase> LoadScreenCases() {
  std::ifstream in(std::string(VORL_SOURCE_DIR) + "/tests/term/data/ansi_bbs_screens.txt");
  std::vector<ScreenCase> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("== ", 0) == 0) {
      cases.push_back({line.substr(3), {}});
    } else if (line.rfind("recv ", 0) == 0) {
      cases.back().Reads.push_back({Quoted(line), {}});
    } else {
      cases.back().Reads.back().Checks.push_back(line);
    }
  }
  return cases;
}

// The whole table: the reads of a case arrive one by one through the terminal loop, the
// checks after each read look at the cells, the cursor and what went back on the line.
TEST_F(AnsiBbsTerminalTest, ScreensFromTheTable) {
  const std::vector<ScreenCase> cases = LoadScreenCases();
  ASSERT_GT(cases.size(), 20u);
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.Title);
    std::string checked;
    for (std::size_t upto = 1; upto <= c.Reads.size(); ++upto) {
      if (c.Reads[upto - 1].Checks.empty()) continue;
      term::ResetAnsiEmulator();
      port_.Writes.clear();
      std::vector<Step> script;
      for (std::size_t i = 0; i < upto; ++i) script.push_back(Receive(c.Reads[i].Bytes));
      Run(script);
      for (const std::string& check : c.Reads[upto - 1].Checks) {
        SCOPED_TRACE(check);
        std::istringstream words(check);
        std::string what;
        words >> what;
        if (what == "row") {
          int row = 0;
          words >> row;
          const std::string text = Quoted(check);
          EXPECT_EQ(support::ScreenRow(row, 1, static_cast<int>(text.size())), text);
        } else if (what == "attr") {
          int column = 0, row = 0;
          std::string hex;
          words >> column >> row >> hex;
          EXPECT_EQ(con::AttrAt(column, row), std::stoi(hex, nullptr, 16));
        } else if (what == "cursor") {
          int column = 0, row = 0;
          words >> column >> row;
          EXPECT_EQ(con::WhereX(), column);
          EXPECT_EQ(con::WhereY(), row);
        } else if (what == "sent") {
          EXPECT_EQ(port_.Sent(), Quoted(check));
        } else {
          ADD_FAILURE() << "unknown check";
        }
      }
    }
  }
}

TEST_F(AnsiBbsTerminalTest, EditingKeysGoAsSequencesAndTheRestAsBefore) {
  struct {
    int Key;
    std::string Bytes;
  } cases[] = {
      {Ext(72), "\x1b[A"}, {Ext(80), "\x1b[B"}, {Ext(77), "\x1b[C"}, {Ext(75), "\x1b[D"},
      {Ext(71), "\x1b[H"}, {Ext(79), "\x1b[K"}, {Ext(82), "\x1b[@"}, {Ext(83), "\x7f"},
      {Ext(115), "\x01"},  {kF7, "\x41"},       {kF2, "Fulano\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    port_.Writes.clear();
    Run({Keys({c.Key})});
    EXPECT_EQ(port_.Sent(), c.Bytes);
  }
}

// A hundred numbered lines in yellow, each ended by CR LF: 77 of them scroll off the
// 24-row window.
std::string HundredLines() {
  std::string text = "\x1b[1;33m";
  for (int i = 1; i <= 100; ++i) text += "linha " + std::to_string(i) + "\r\n";
  return text;
}

std::string KeptLine(int index, int width) {
  const term::Scrollback::Line& line = term::TerminalScrollback().At(index);
  std::string text;
  for (int x = 0; x < width; ++x) text.push_back(static_cast<char>(line[static_cast<std::size_t>(x) * 2]));
  return text;
}

TEST_F(AnsiBbsTerminalTest, BothProfilesKeepTheLinesThatScrollOffWithTheirColours) {
  for (auto profile : {platform::io::Emulation::kVorlink, platform::io::Emulation::kAnsiBbs}) {
    SCOPED_TRACE(platform::io::EmulationName(profile));
    term::ResetAnsiEmulator();
    platform::io::PlatformSettings s = platform::io::DefaultSettings();
    s.Com[0].Kind = "none";
    s.Emulation = profile;
    std::string error;
    ASSERT_TRUE(platform::io::Install(s, error)) << error;
    Run({Receive(HundredLines())});
    const term::Scrollback& kept = term::TerminalScrollback();
    ASSERT_EQ(kept.Size(), 77);
    EXPECT_EQ(KeptLine(0, 9), "linha 1  ");
    EXPECT_EQ(KeptLine(76, 9), "linha 77 ");
    EXPECT_EQ(kept.At(0)[1], 0x0E);
    EXPECT_EQ(support::ScreenRow(1, 1, 8), "linha 78");
  }
}

TEST_F(OnlineTerminalTest, ScrollbackKeepsTheLast2000Lines) {
  std::string text;
  for (int i = 1; i <= 2100; ++i) text += std::to_string(i) + "\r\n";
  Run({Receive(text)});
  EXPECT_EQ(term::TerminalScrollback().Size(), 2000);
  EXPECT_EQ(KeptLine(0, 5), "78   ");  // 2100 - 23 lines went off; the first 77 are gone
  EXPECT_EQ(KeptLine(1999, 5), "2077 ");
}

constexpr int kAltB = Ext(48), kHome = Ext(71), kUp = Ext(72), kPgDn = Ext(81), kEnd = Ext(79);

// The view's status row up to the keys it names.
std::string Status() {
  const std::string row = support::ScreenRow(25);
  return row.substr(0, row.find("   Setas PgUp PgDn Home End   Esc volta"));
}

// The screen and everything of the console the view could leave changed.
struct Snapshot {
  std::vector<std::uint8_t> Cells;
  con::Rect Window;
  int X, Y;
  std::uint8_t Attr;
  static Snapshot Take() {
    const std::uint8_t* m = con::ScreenMemory();
    return {std::vector<std::uint8_t>(m, m + con::kScreenBytes), con::Window(), con::WhereX(), con::WhereY(),
            con::TextAttr()};
  }
  bool operator==(const Snapshot& o) const {
    return Cells == o.Cells && Window.X1 == o.Window.X1 && Window.Y1 == o.Window.Y1 && Window.X2 == o.Window.X2 &&
           Window.Y2 == o.Window.Y2 && X == o.X && Y == o.Y && Attr == o.Attr;
  }
};

TEST_F(OnlineTerminalTest, AltBShowsTheScrollbackAndEscGoesBackExactlyAsItWas) {
  Snapshot before{}, after_escape{};
  std::vector<std::string> seen;
  auto top_and_status = [&] { seen.push_back(support::ScreenRow(1, 1, 9) + "|" + Status()); };
  Run({Receive(HundredLines() + "\x1b[5;7H\x1b[0;36m"), Look([&] { before = Snapshot::Take(); }), Keys({kAltB}),
       Quiet(2), Look(top_and_status), Keys({kHome}), Quiet(2), Look(top_and_status), Keys({kPgDn, kUp}), Quiet(2),
       Look(top_and_status), Keys({kEnd}), Quiet(2), Look(top_and_status), Keys({27}), Quiet(2),
       Look([&] { after_escape = Snapshot::Take(); })});
  EXPECT_EQ(seen, (std::vector<std::string>{
                      std::string("linha 54 | Histórico: linhas 54-77 de 77"_cp),
                      std::string("linha 1  | Histórico: linhas 1-24 de 77"_cp),
                      std::string("linha 24 | Histórico: linhas 24-47 de 77"_cp),
                      std::string("linha 54 | Histórico: linhas 54-77 de 77"_cp),
                  }));
  EXPECT_TRUE(after_escape == before);
}

// The BBS goes on writing while the scrollback is shown: the text reaches the terminal's
// screen (and its lines the scrollback), not the view.
TEST_F(OnlineTerminalTest, TextArrivingDuringTheViewReachesTheLiveScreen) {
  std::string view_row1, view_status, live_row23;
  Run({Receive(HundredLines()), Keys({kAltB, kHome}), Quiet(2), Receive("\x1b[0mNOVO\r\n"), Quiet(3), Look([&] {
         view_row1 = support::ScreenRow(1, 1, 9);
         view_status = Status();
       }),
       Keys({27}), Quiet(2), Look([&] { live_row23 = support::ScreenRow(23, 1, 5); })});
  EXPECT_EQ(view_row1, "linha 1  ");
  EXPECT_EQ(view_status, std::string(" Histórico: linhas 1-24 de 78"_cp));
  EXPECT_EQ(live_row23, "NOVO ");
}

TEST_F(OnlineTerminalTest, AZmodemInvitationDuringTheViewClosesItAndDownloads) {
  int downloads = 0;
  std::string row25_at_download;
  term::Actions().ZmodemDownload = [&] {
    ++downloads;
    row25_at_download = support::ScreenRow(25, 1, 22);
  };
  Run({Receive("ola\r\n"), Keys({kAltB}), Quiet(2),
       Receive("\x18"
               "B00"),
       Quiet(2)});
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(row25_at_download, "Pressione F1 para HELP");
  EXPECT_EQ(support::ScreenRow(1, 1, 2), "  ");  // nothing of the trigger after the download
}

// The capture log keeps what the screen shows: no sequence, title string or private mode,
// and what REP repeats.
TEST_F(AnsiBbsTerminalTest, TheCaptureLogKeepsWhatIsShown) {
  support::TempDir dir;
  Run({Keys({kAltL, 'c', 'a', 'p', '\r'}),
       Receive("A\x1b[38;5;208mB\x1b[?25l\x1b]0;titulo\aC\x1b[2K\r\n\x1b[2b\x1b[6n")});
  EXPECT_EQ(dir.Read("cap"), "ABC\r\nCC");
}

// Only what leaves the top of the window is kept: a scroll region below it scrolls its
// lines away for good.
TEST_F(AnsiBbsTerminalTest, AScrollRegionBelowTheTopKeepsNothing) {
  Run({Receive("\x1b[5;10r\x1b[10;1H" + std::string(30, '\n') + "\x1b[r\x1b[24;1H\nX")});
  EXPECT_EQ(term::TerminalScrollback().Size(), 1);
}

}  // namespace
