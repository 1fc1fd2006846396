#include "app/setup_menus.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "session/setup_record.h"
#include "support/console_screen.h"
#include "support/temp_dir.h"

TEST(SetupMenuRules, InitialItems) {
  EXPECT_EQ(app::InitialSpeedItem(false, 38400), 7);
  EXPECT_EQ(app::InitialSpeedItem(false, 0), 3);  // not in the table: "2400"
  EXPECT_EQ(app::InitialSpeedItem(false, 115200), 9);
  EXPECT_EQ(app::InitialSpeedItem(true, 38400), 3);
  EXPECT_EQ(app::InitialPortItem(true, 3), 1);
  EXPECT_EQ(app::InitialPortItem(false, 3), 3);
  EXPECT_EQ(app::InitialDiallingItem(true, "AT DT"), 1);
  EXPECT_EQ(app::InitialDiallingItem(false, "AT DP"), 1);
  EXPECT_EQ(app::InitialDiallingItem(false, "AT X3 DT"), 2);
  EXPECT_EQ(app::InitialDiallingItem(false, "at dp"), 2);  // only exactly "AT DP" is pulse

  struct Irq {
    bool First, Changed;
    std::uint16_t Port, Irq;
    int Item;
  } irqs[] = {
      {false, true, 2, 4, 2},  // COM2 after COM1: line 3
      {false, true, 1, 3, 3},  // COM1: line 4
      {false, true, 3, 3, 3},  {false, true, 4, 4, 2},
      {true, false, 1, 7, 3},  {false, false, 1, 7, 5},  // the same port keeps its line
      {false, false, 2, 5, 4}, {false, false, 2, 2, 1},
  };
  for (const auto& c : irqs)
    EXPECT_EQ(app::InitialIrqItem(c.First, c.Changed, c.Port, c.Irq), c.Item) << c.Port << "/" << c.Irq;

  EXPECT_EQ(app::InitialFlowItem(0), 3);
  EXPECT_EQ(app::InitialFlowItem(1), 1);
  EXPECT_EQ(app::InitialFlowItem(2), 2);
}

// Values a damaged setup.cin may hold never index past a menu: they start on the default.
TEST(SetupMenuRules, OutOfRangeValuesStartOnTheDefaultItem) {
  for (std::uint16_t port : {0, 5, 65535}) EXPECT_EQ(app::InitialPortItem(false, port), 1) << port;
  for (std::uint16_t irq : {0, 1, 6, 8, 15, 65535}) {
    EXPECT_EQ(app::InitialIrqItem(false, false, 1, irq), 3) << irq;
    EXPECT_EQ(app::InitialIrqItem(false, false, 2, irq), 2) << irq;
  }
  EXPECT_EQ(app::InitialIrqItem(false, false, 9, 9), 3);
  for (std::uint8_t flow : {4, 200, 255}) EXPECT_EQ(app::InitialFlowItem(flow), 3) << int(flow);
}

TEST(SetupMenuRules, DialTimeField) {
  struct Case {
    std::uint8_t Value;
    const char* Shown;
  } shown[] = {{35, "35"}, {7, " 7"}, {0, " 0"}, {99, "99"}, {100, "10"}, {255, "25"}};
  for (const auto& c : shown) EXPECT_EQ(app::DialTimeText(c.Value), c.Shown) << int(c.Value);
  struct Back {
    const char* Text;
    int Value;
  } back[] = {{"7", 7}, {" 5", 5}, {"4x", 40}, {"35", 35}, {"x", 0}, {"", 0}, {"xx", 0}, {"09", 9}};
  for (const auto& c : back) EXPECT_EQ(app::DialTimeFromText(c.Text), c.Value) << c.Text;
}

TEST(SetupMenuRules, UploadDirectoryGetsABackslash) {
  EXPECT_EQ(app::WithTrailingBackslash("C:\\UP"), "C:\\UP\\");
  EXPECT_EQ(app::WithTrailingBackslash("C:\\UP\\"), "C:\\UP\\");
  EXPECT_EQ(app::WithTrailingBackslash(""), "");
  EXPECT_EQ(app::WithTrailingBackslash("/home/ana/up"), "/home/ana/up\\");
}

namespace {

constexpr int kEnter = 13, kDown = 256 + 0x50, kUp = 256 + 0x48;

// The menu box flushes the keyboard when it returns, so keys cannot all be typed ahead:
// each batch is typed once the previous one is used up and the program has waited 50 ms
// (virtual) for a key, as a user types at the next screen.
class SetupMenus : public support::ConsoleScreen {
 protected:
  void SetUp() override {
    support::ConsoleScreen::SetUp();
    session::MainSetup() = session::SetupRecord{};
    session::SetDefaults();
    poller_ = platform::AddPoller([this] {
      const std::int64_t now = platform::HostClock::MonotonicMs();
      if (platform::console::QueuedKeys() > 0 || next_ >= batches_.size()) {
        empty_since_ = -1;
        return false;
      }
      if (empty_since_ < 0) empty_since_ = now;
      if (now - empty_since_ < 50) return false;
      empty_since_ = -1;
      for (int c : batches_[next_++]) Keys({c});
      return true;
    });
  }
  void TearDown() override {
    platform::RemovePoller(poller_);
    session::CloseSetupFile();
    support::ConsoleScreen::TearDown();
  }
  void Batch(std::vector<int> keys) { batches_.push_back(std::move(keys)); }
  static std::vector<int> Typed(std::string_view text, std::vector<int> after = {kEnter}) {
    std::vector<int> keys(text.begin(), text.end());
    keys.insert(keys.end(), after.begin(), after.end());
    return keys;
  }
  bool AllTyped() const { return next_ == batches_.size() && platform::console::QueuedKeys() == 0; }
  support::TempDir dir_;

 private:
  std::vector<std::vector<int>> batches_;
  std::size_t next_ = 0;
  std::int64_t empty_since_ = -1;
  int poller_ = 0;
};

}  // namespace

TEST_F(SetupMenus, FirstTimeModemMenuStartsOnItsDefaultsAndCreatesTheFile) {
  session::MainSetup().PortNumber = 3;  // first time ignores what the record holds
  session::MainSetup().PortSpeed = 38400;
  Batch({kDown, kEnter});                       // port: from COM 1 to COM 2
  Batch({kDown, kDown, kDown, kDown, kEnter});  // speed: from 2400 to 38400
  Batch({kDown, kDown, kEnter});                // dialling: from pulse to the own string
  Batch(Typed("AT DT X3"));                     // over "AT DP"
  Batch({kEnter});                              // interrupt: COM 2 starts on line 3
  app::ModemMenu(true);
  EXPECT_TRUE(AllTyped());
  const session::SetupRecord& r = session::MainSetup();
  EXPECT_EQ(r.PortNumber, 2);
  EXPECT_EQ(r.PortSpeed, 38400);
  EXPECT_EQ(r.DialPrefix, "AT DT X3");
  EXPECT_EQ(r.PortIrq, 3);
  EXPECT_EQ(dir_.Read("setup.cin").size(), 217u);
  EXPECT_EQ(app::InitialDiallingItem(false, r.DialPrefix.view()), 2);
}

TEST_F(SetupMenus, FilesMenuStoresTheDirectoriesAndSavesEach) {
  ASSERT_EQ(session::TrySaveSetupFirstRun(session::MainSetup()), 0);
  Batch(Typed("C:\\DL"));
  Batch(Typed("C:\\UP"));
  app::FilesMenu();
  EXPECT_TRUE(AllTyped());
  session::SetupRecord saved;
  ASSERT_EQ(session::TryLoadSetup(saved), 0);
  EXPECT_EQ(saved.DownloadPath, "C:\\DL");  // as typed
  EXPECT_EQ(saved.UploadPath, "C:\\UP\\");
}

TEST_F(SetupMenus, OtherMenuReadsTheFieldsAsTyped) {
  ASSERT_EQ(session::TrySaveSetupFirstRun(session::MainSetup()), 0);
  session::MainSetup().UserName = "Ana";
  Batch(Typed("4x"));    // over "35": 40 seconds
  Batch(Typed("q"));     // refused, asked again
  Batch(Typed("s"));     // autologin on
  Batch({kEnter});       // rename QWK stays on
  Batch(Typed("n"));     // crash recovery off
  Batch({kEnter});       // name kept
  Batch(Typed("ATZ"));   // over "AT ZE0"
  Batch({kUp, kEnter});  // flow: from "Nenhum" (FlowControl 0) up to hardware
  app::OtherMenu();
  EXPECT_TRUE(AllTyped());
  session::SetupRecord saved;
  ASSERT_EQ(session::TryLoadSetup(saved), 0);
  EXPECT_EQ(saved.DialTime, 40);
  EXPECT_EQ(saved.AutoLogin, 1);
  EXPECT_EQ(saved.RenameQwk, 1);
  EXPECT_EQ(saved.CrashRecovery, 0);
  EXPECT_EQ(saved.UserName, "Ana");
  EXPECT_EQ(saved.InitString, "ATZZE0");
  EXPECT_EQ(saved.FlowControl, 2);
}
