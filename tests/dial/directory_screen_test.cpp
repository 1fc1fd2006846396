#include "dial/directory_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dial/phone_book.h"
#include "platform/console/console.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "session/setup_record.h"
#include "session/startup_state.h"
#include "support/console_screen.h"
#include "support/temp_dir.h"
#include "support/terminal_line_test.h"
#include "term/ansi_emulator.h"
#include "term/line.h"
#include "term/terminal_actions.h"
#include "ui/screen_utilities.h"

namespace con = platform::console;

namespace {

using support::Ext;
constexpr int kDel = Ext(83), kAltD = Ext(32);

std::string Screen() {
  std::string s;
  for (int row = 1; row <= 25; ++row) s += support::ScreenRow(row) + "\n";
  return s;
}

// The directory in a fresh working directory; keys are typed one at a time whenever the
// program has taken the previous one, and the screen is kept as each key was typed.
class DirectoryTest : public support::TerminalLineTest {
 protected:
  void SetUp() override {
    TerminalLineTest::SetUp();
    session::SetupRecord& s = session::MainSetup();
    session::SetDefaults(s);
    s.LongDistance = 0;
    s.UserName.assign("Fulano");
    ASSERT_EQ(session::TrySaveSetupFirstRun(s), 0);
    dial::Book() = dial::PhoneBook{};
    dial::LoadPhoneBook(false);
    poller_ = platform::AddPoller([this] {
      // A key only after the program has idled a while with the keyboard empty (so that
      // no flush of the keyboard swallows it).
      std::int64_t now = platform::HostClock::MonotonicMs();
      if (con::QueuedKeys() != 0 || !port_.Incoming.empty()) busy_ms_ = now;
      if (next_ < keys_.size() && now - busy_ms_ >= 20) {
        busy_ms_ = now;
        screens_.push_back(Screen());
        int row = 0;
        for (int r = 25; r >= 1; --r)
          if (support::Bg(14, r) == 2) row = r;
        highlight_rows_.push_back(row);
        auto with = deliver_with_key_.find(next_);
        if (with != deliver_with_key_.end()) port_.Deliver(with->second);
        support::TypeKey(keys_[next_++]);
      }
      return false;
    });
  }
  void TearDown() override {
    platform::RemovePoller(poller_);
    dial::ClosePhoneBook();
    session::CloseSetupFile();
    session::AutoDialHome = false;
    TerminalLineTest::TearDown();
  }
  void Run(std::vector<int> keys) {
    keys_ = std::move(keys);
    next_ = 0;
    screens_.clear();
    highlight_rows_.clear();
    dial::DirectoryScreen();
    EXPECT_EQ(next_, keys_.size()) << "the directory returned before every key was typed";
  }
  // The names of the in-memory slots, the fixed lines included.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 1; i <= dial::Book().EntryCount + 2; ++i) names.push_back(dial::Book().Slot(i).EntryName.str());
    return names;
  }
  static void AddEntries(int n) {
    for (int i = 0; i < n; ++i) {
      dial::Book().AddSlot();
      dial::Book().Slot(dial::Book().EntryCount).EntryName.assign("BBS " + std::to_string(dial::Book().EntryCount));
    }
  }

  support::TempDir dir_;
  std::vector<int> keys_;
  std::size_t next_ = 0;
  std::vector<std::string> screens_;
  std::vector<int> highlight_rows_;
  std::map<std::size_t, std::string>
      deliver_with_key_;  // the remote's bytes as key i is typed  // the screen row highlighted as each key was typed
  int poller_ = -1;
  std::int64_t busy_ms_ = 0;
};

TEST_F(DirectoryTest, ANewInstallationShowsTheHomeEntryAndTheFixedLines) {
  Run({'H', '\r'});  // up from the first line wraps to "Menu Principal"
  const std::string& first = screens_[0];
  EXPECT_NE(first.find(" Discagem "), std::string::npos);
  EXPECT_EQ(support::ScreenRow(4, 14, 47), std::string(" Quiriba BBS           ") + "2751234" + "    ");
  EXPECT_EQ(support::ScreenRow(5, 14, 22), " Terminal");
  EXPECT_EQ(support::ScreenRow(6, 14, 28), " Menu Principal");
  EXPECT_EQ(support::ScreenRow(25).find("Pressione F1 para ajuda"), 28u);
  EXPECT_EQ(support::Bg(14, 6), 2);  // the highlight
  EXPECT_EQ(support::Bg(14, 4), 7);
  EXPECT_EQ(dir_.Read("vorlbook.fon").size(), 1291u);
}

TEST_F(DirectoryTest, LettersMoveLikeTheArrowsAndSemicolonOpensHelp) {
  Run({';', ' ', 'p', 'p', '\r'});
  EXPECT_NE(screens_[1].find("VL Help - Discagem"), std::string::npos);
  EXPECT_NE(screens_[1].find("ESPA"), std::string::npos);
  EXPECT_EQ(screens_[1].find("@"), std::string::npos);
}

TEST_F(DirectoryTest, AddEditsTheNewEntryWithAMaskedPassword) {
  Run({'a', 'N', 'o', 'v', 'a', '\r', '5', '5', '5', '\r', 'p', 'w', '\r', 'H', '\r'});
  EXPECT_EQ(Names(), (std::vector<std::string>{"Quiriba BBS", "Nova", "Terminal", "Menu Principal"}));
  EXPECT_EQ(dial::Book().Slot(2).EntryNumber.view(), "555");
  EXPECT_EQ(dial::Book().Slot(2).EntryPassword.view(), "pw");
  // While the password was typed the field showed asterisks only.
  const std::string& typing = screens_[12];  // before the final Enter of the form
  EXPECT_NE(typing.find("Senha: **"), std::string::npos);
  EXPECT_EQ(typing.find("Senha: pw"), std::string::npos);
  // Saved at once.
  std::string file = dir_.Read("vorlbook.fon");
  ASSERT_EQ(file.size(), 1291u);
  EXPECT_EQ(file[0], 2);
}

TEST_F(DirectoryTest, EditingTheHomeEntryLandsOnThePasswordThenAsksLongDistance) {
  Run({'e', kDel, kDel, kDel, kDel, kDel, 'n', 'o', 'v', 'a', '\r', 's', '\r', 'H', '\r'});
  EXPECT_EQ(dial::Book().Slot(1).EntryPassword.view(), "nova");
  EXPECT_EQ(dial::Book().Slot(1).EntryName.view(), "Quiriba BBS");
  EXPECT_EQ(dial::Book().Slot(1).EntryNumber.view(), dial::kHomeNumberLongDistance);
  EXPECT_EQ(session::MainSetup().LongDistance, 1);
  EXPECT_EQ(support::ScreenRow(4, 37, 46), "0112751234");
  // The configuration on disk says so too, and a later start shows the long-distance form.
  session::SetupRecord saved;
  ASSERT_EQ(session::TryLoadSetup(saved), 0);
  EXPECT_EQ(saved.LongDistance, 1);
  dial::ClosePhoneBook();
  dial::LoadPhoneBook(saved.LongDistance != 0);
  EXPECT_EQ(dial::Book().Slot(1).EntryNumber.view(), dial::kHomeNumberLongDistance);
  EXPECT_EQ(dial::Book().Slot(1).EntryPassword.view(), "nova");
}

TEST_F(DirectoryTest, DeletingEntryThreeOfFiveKeepsTheOrderAndMovesTheHighlightUp) {
  AddEntries(4);
  Run({'p', 'p', 'd', 'H', 'H', '\r'});
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"Quiriba BBS", "BBS 2", "BBS 4", "BBS 5", "Terminal", "Menu Principal"}));
  EXPECT_EQ(highlight_rows_[2], 6);  // entry 3, as "d" was typed
  EXPECT_EQ(highlight_rows_[3], 5);  // entry 2 after the delete
  EXPECT_EQ(dir_.Read("vorlbook.fon")[0], 4);
}

TEST_F(DirectoryTest, TheHomeEntryAndTheFixedLinesAreNotDeleted) {
  Run({'d', 'p', 'd', 'p', 'd', '\r'});
  EXPECT_EQ(Names(), (std::vector<std::string>{"Quiriba BBS", "Terminal", "Menu Principal"}));
}

TEST_F(DirectoryTest, AFifteenthEntryIsAddedAndASixteenthRefused) {
  AddEntries(13);
  Run({'a', 'X', '\r', '\r', '\r', 'a', ' ', 'H', '\r'});
  EXPECT_EQ(dial::Book().EntryCount, 15);
  EXPECT_EQ(dial::Book().Slot(15).EntryName.view(), "X");
  EXPECT_NE(screens_[6].find(" Aviso "), std::string::npos);
  EXPECT_EQ(dir_.Read("vorlbook.fon")[0], 15);
}

TEST_F(DirectoryTest, EnterOnTerminalOpensTheTerminalWithoutDialling) {
  session::MainSetup().AutoLogin = 1;
  deliver_with_key_[1] = "Seu nome: ";
  Run({'p', '\r', kAltD, 'p', '\r'});
  EXPECT_EQ(port_.Sent(), "");  // no dial command, no automatic login
  EXPECT_EQ(port_.Received, 10u);
}

TEST_F(DirectoryTest, StartedWithVorliItDialsTheHomeEntryOnce) {
  session::AutoDialHome = true;
  // The first pass reads "x" but dials: the automatic Enter replaces it.
  Run({'x', 27, 'H', '\r'});
  EXPECT_EQ(port_.Sent(), "AT DP2751234\r\r");
  EXPECT_FALSE(session::AutoDialHome);
}

}  // namespace

namespace {

// The mouse: a row down moves the highlight down, a left click is Enter.
TEST_F(DirectoryTest, TheMouseMovesTheHighlightAndAClickChooses) {
  con::SetTestMouse(true, {40, 10, false});
  ui::DetectMouse();
  struct Move {
    int Row;
    bool Left;
  };
  std::vector<Move> moves = {{11, false}, {12, false}, {12, true}};
  std::size_t next = 0;
  std::int64_t last = platform::HostClock::MonotonicMs();
  std::vector<int> rows;
  int mover = platform::AddPoller([&] {
    std::int64_t now = platform::HostClock::MonotonicMs();
    if (next < moves.size() && now - last >= 30) {
      last = now;
      for (int r = 4; r <= 6; ++r)
        if (support::Bg(14, r) == 2) rows.push_back(r);
      con::SetTestMouse(true, {40, moves[next].Row, moves[next].Left});
      ++next;
    }
    return false;
  });
  Run({});
  platform::RemovePoller(mover);
  ui::MouseState.MousePresent = 0;
  EXPECT_EQ(rows, (std::vector<int>{4, 5, 6}));  // home, "Terminal", then "Menu Principal" chosen
  EXPECT_EQ(port_.Sent(), "");
}

}  // namespace
