#include "app/setup_menus.h"

#include <gtest/gtest.h>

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
    bool first, changed;
    std::uint16_t port, irq;
    int item;
  } irqs[] = {
      {false, true, 2, 4, 2},   // COM2 after COM1: line 3
      {false, true, 1, 3, 3},   // COM1: line 4
      {false, true, 3, 3, 3},   {false, true, 4, 4, 2}, {true, false, 1, 7, 3},
      {false, false, 1, 7, 5},  // the same port keeps its line
      {false, false, 2, 5, 4},  {false, false, 2, 2, 1},
  };
  for (const auto& c : irqs)
    EXPECT_EQ(app::InitialIrqItem(c.first, c.changed, c.port, c.irq), c.item) << c.port << "/" << c.irq;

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
    std::uint8_t value;
    const char* shown;
  } shown[] = {{35, "35"}, {7, " 7"}, {0, " 0"}, {99, "99"}, {100, "10"}, {255, "25"}};
  for (const auto& c : shown) EXPECT_EQ(app::DialTimeText(c.value), c.shown) << int(c.value);
  struct Back {
    const char* text;
    int value;
  } back[] = {{"7", 7}, {" 5", 5}, {"4x", 40}, {"35", 35}, {"x", 0}, {"", 0}, {"xx", 0}, {"09", 9}};
  for (const auto& c : back) EXPECT_EQ(app::DialTimeFromText(c.text), c.value) << c.text;
}

TEST(SetupMenuRules, UploadDirectoryGetsABackslash) {
  EXPECT_EQ(app::WithTrailingBackslash("C:\\UP"), "C:\\UP\\");
  EXPECT_EQ(app::WithTrailingBackslash("C:\\UP\\"), "C:\\UP\\");
  EXPECT_EQ(app::WithTrailingBackslash(""), "");
  EXPECT_EQ(app::WithTrailingBackslash("/home/ana/up"), "/home/ana/up\\");
}
