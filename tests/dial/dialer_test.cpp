/*
 * Runs the dialler from its first dial command to the key or answer that ends it, without waiting
 * in real time. The fixture's write hook plays the modem and its poller plays the user, both timed
 * from start_. An unanswered dial is repeated after its time-out, so every test scripts a key to
 * end the run. The result is then judged by the bytes written, where a second dial command means a
 * redial and a lone carriage return closes the list, and by write times, DTR changes or screen
 * rows.
 */
#include "dial/dialer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dial/phone_book.h"
#include "platform/console/console.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "session/setup_record.h"
#include "support/console_screen.h"
#include "support/terminal_line_test.h"
#include "term/ansi_emulator.h"
#include "term/line.h"
#include "term/terminal_actions.h"
#include "ui/screen_utilities.h"

namespace con = platform::console;
using platform::HostClock;

namespace {

using support::Ext;
constexpr int kAltD = Ext(32);
const std::string kDial = "AT DP5551234\r";

// The dialler against a scripted modem on the virtual clock: each dial command is
// answered with the next of `answers`; keys are typed at given times after the start.
class DialerTest : public support::TerminalLineTest {
 protected:
  void SetUp() override {
    TerminalLineTest::SetUp();
    HostClock::SetVirtual({2026, 3, 4, 10, 0, 0, 0, 3});
    session::SetupRecord& s = session::MainSetup();
    s.DialTime = 35;
    s.DialPrefix.assign("AT DP");
    s.UserName.assign("Fulano");
    s.AutoLogin = 0;
    dial::PhoneBook& b = dial::Book();
    b = dial::PhoneBook{};
    b.EntryCount = 1;
    b.PrepareFixedSlots(false);
    b.Slot(1).EntryPassword.assign("casa");
    // The new entry follows the home entry in slot 1, so it is slot 2, the one most tests dial.
    // Its number after the "AT DP" prefix gives kDial.
    b.AddSlot();
    b.Slot(2).EntryName.assign("Outra BBS");
    b.Slot(2).EntryNumber.assign("5551234");
    b.Slot(2).EntryPassword.assign("segredo");
    // Read after SetVirtual, so that key and write times are counted on the virtual clock.
    start_ = HostClock::MonotonicMs();
    port_.OnWrite = [this](std::string_view s) {
      write_times_.push_back(HostClock::MonotonicMs() - start_);
      // Only a dial command uses up an answer; a login or the closing carriage return does not.
      // Once the answers run out the modem stays silent, and the dialler waits for its time-out or
      // a key.
      if (s.substr(0, 5) == "AT DP" && next_answer_ < answers_.size()) port_.Deliver(answers_[next_answer_++]);
    };
    poller_ = platform::AddPoller([this] {
      std::int64_t now = HostClock::MonotonicMs() - start_;
      while (next_key_ < keys_.size() && keys_[next_key_].first <= now) {
        // Copied before the key is typed, so it shows the row the key found, not what the key did
        // to it.
        status_at_key_.push_back(support::ScreenRow(13, 14, 68));
        support::TypeKey(keys_[next_key_++].second);
      }
      return false;
    });
  }
  void TearDown() override {
    // The poller captures this fixture, so it must be gone before the fixture is.
    platform::RemovePoller(poller_);
    TerminalLineTest::TearDown();
  }
  std::vector<std::string> Writes() const {
    std::vector<std::string> w;
    for (const auto& x : port_.Writes) w.push_back(x.Bytes);
    return w;
  }

  std::vector<std::string> answers_;
  std::size_t next_answer_ = 0;
  std::vector<std::pair<std::int64_t, int>> keys_;  // (ms after start, key)
  std::size_t next_key_ = 0;
  std::vector<std::string> status_at_key_;
  std::vector<std::int64_t> write_times_;
  std::int64_t start_ = 0;
  int poller_ = -1;
};

TEST_F(DialerTest, BusyRedialsAfterASecondAndShowsOcupado) {
  answers_ = {"BUSY\r\n"};
  // The first dial gets BUSY and is repeated about a second later; the second gets no answer and
  // is still waiting when Escape comes at 5000 ms. The message from the first is still on the row
  // then.
  keys_ = {{5000, 27}};
  dial::DialEntry(2);
  EXPECT_EQ(Writes(), (std::vector<std::string>{kDial, kDial, "\r"}));
  ASSERT_EQ(write_times_.size(), 3u);
  EXPECT_GE(write_times_[1] - write_times_[0], 1000);
  EXPECT_LT(write_times_[1] - write_times_[0], 1100);
  ASSERT_EQ(status_at_key_.size(), 1u);
  EXPECT_NE(status_at_key_[0].find(" Ultima mensagem:Ocupado"), std::string::npos) << status_at_key_[0];
}

// What each answer shows after " Ultima mensagem:" and whether it redials. An answer the
// dialler has no word for is shown as it came; the echo of the dial command never is.
TEST_F(DialerTest, EachAnswerShowsItsMessage) {
  struct Row {
    std::vector<std::string> Answers;
    const char* Message;
    // Dial commands sent before Escape at 3500 ms. One answer that redials gives 2, since the
    // second dial goes unanswered; two such answers give 3; an answer that does not redial gives
    // 1.
    std::size_t Dials;
  } rows[] = {
      {{"NO DIALTONE\r"}, "Sem sinal de linha", 2},
      {{"\r\nNO ANSWER\r\n"}, "Sem resposta", 2},
      {{"\r\nNO CARRIER\r\n"}, "Sem portadora", 2},
      {{"AT DP5551234\r\r\nERROR\r\n"}, "ERROR", 1},
      {{"AT DP5551234\r"}, "", 1},
      {{"\r\nDELAYED\r\n"}, "DELAYED", 1},
      // A shorter message leaves nothing of a longer one behind.
      {{"NO DIALTONE\r", "BUSY\r"}, "Ocupado", 3},
  };
  for (const Row& row : rows) {
    port_.Writes.clear();
    write_times_.clear();
    answers_ = row.Answers;
    next_answer_ = 0;
    status_at_key_.clear();
    next_key_ = 0;
    // The virtual clock runs on from row to row. Without a new start, 3500 ms would already have
    // passed and Escape would be typed at once.
    start_ = HostClock::MonotonicMs();
    keys_ = {{3500, 27}};
    dial::DialEntry(2);
    ASSERT_EQ(status_at_key_.size(), 1u) << row.Message;
    std::string shown = status_at_key_[0].substr(status_at_key_[0].find("mensagem:") + 9);
    // For an all-blank message find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // text is erased and matches the empty Message.
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(shown, row.Message) << status_at_key_[0];
    EXPECT_EQ(Writes().size(), row.Dials + 1) << row.Message;  // the dials and the closing CR
  }
}

// The NO CARRIER a modem gives when the space bar hangs up, or anything else said before a
// dial, belongs to the call before and does not end the new one.
TEST_F(DialerTest, WhatCameBeforeTheDialIsNotItsAnswer) {
  port_.Deliver("\r\nNO CARRIER\r\n");
  // Had the old NO CARRIER counted as an answer, a redial would have gone out well before 5000 ms
  // and Writes would hold kDial twice.
  keys_ = {{5000, 27}};
  dial::DialEntry(2);
  EXPECT_EQ(Writes(), (std::vector<std::string>{kDial, "\r"}));
}

TEST_F(DialerTest, TheCountdownRunsDownAndTheTimeOutRedials) {
  keys_ = {{38000, 27}};
  std::vector<std::string> rows;
  int sampler = platform::AddPoller([&] {
    std::int64_t now = HostClock::MonotonicMs() - start_;
    // The poller can run more than once in the same millisecond, so the time is stored after each
    // row and compared to avoid a second sample. Three samples make six strings, with the screen
    // rows at 0, 2 and 4.
    if ((now == 2700 || now == 12700 || now == 37800) && (rows.empty() || rows.back() != std::to_string(now)))
      rows.push_back(support::ScreenRow(13, 14, 68)), rows.push_back(std::to_string(now));
    return false;
  });
  dial::DialEntry(2);
  platform::RemovePoller(sampler);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].substr(0, 18), " Tempo:         33");
  EXPECT_EQ(rows[2].substr(0, 18), " Tempo:         23");
  EXPECT_EQ(rows[4].substr(0, 18), " Tempo:         35");  // counting again after the redial
  ASSERT_EQ(Writes(), (std::vector<std::string>{kDial, kDial, "\r"}));
  // The 35 seconds of DialTime plus 1.5 seconds around the redial, with 100 ms allowed either way.
  std::int64_t gap = write_times_[1] - write_times_[0];
  EXPECT_GE(gap, 36500 - 100);
  EXPECT_LE(gap, 36500 + 100);
}

TEST_F(DialerTest, TRestartsTheCountdownWithoutRedialling) {
  // Restarted at 10 seconds, the count has used 30 of its 35 by Escape at 40, which leaves the 5
  // checked below. Without the restart a redial would have gone out at about 36.5 seconds.
  keys_ = {{10000, 't'}, {40000, 27}};
  dial::DialEntry(2);
  EXPECT_EQ(Writes(), (std::vector<std::string>{kDial, "\r"}));
  ASSERT_EQ(status_at_key_.size(), 2u);
  EXPECT_EQ(status_at_key_[1].substr(0, 18), " Tempo:          5");
}

TEST_F(DialerTest, SpaceDropsDtrAndDialsAtOnce) {
  // The second dial must follow the space within 1600 ms, long before the time-out; Escape then
  // ends that second call.
  keys_ = {{5000, ' '}, {8000, 27}};
  dial::DialEntry(2);
  EXPECT_EQ(port_.DtrChanges, (std::vector<bool>{false, true}));
  EXPECT_EQ(Writes(), (std::vector<std::string>{kDial, kDial, "\r"}));
  EXPECT_LT(write_times_[1] - 5000, 1600);
}

TEST_F(DialerTest, AnArrowKeyStopsDialling) {
  // No Escape is scripted, so the arrow alone has to end the run.
  keys_ = {{2000, Ext(72)}};
  dial::DialEntry(2);
  EXPECT_EQ(Writes(), (std::vector<std::string>{kDial, "\r"}));
  EXPECT_EQ(con::QueuedKeys(), 0);  // the scan code was discarded too
}

TEST_F(DialerTest, AnAnswerAfter255OtherCharactersIsNotSeen) {
  // The 255 filler characters come first, so CONNECT goes unnoticed and the dialler is still
  // waiting when Escape is typed.
  answers_ = {std::string(255, 'x') + "CONNECT 2400\r"};
  keys_ = {{3000, 27}};
  dial::DialEntry(2);
  EXPECT_EQ(Writes(), (std::vector<std::string>{kDial, "\r"}));
  EXPECT_NE(support::ScreenRow(25, 1, 22), "Pressione F1 para HELP");
}

TEST_F(DialerTest, ConnectOpensTheTerminalAndAltDComesBackWithoutHangingUp) {
  answers_ = {"CONNECT 2400\r\nSeu nome: "};
  // Alt-D ends the run from inside the terminal; no DTR change may be recorded, as a drop would
  // end the call.
  keys_ = {{3000, kAltD}};
  dial::DialEntry(2);
  EXPECT_EQ(Writes(), (std::vector<std::string>{kDial, "\r"}));  // no automatic login off the home BBS
  EXPECT_TRUE(port_.DtrChanges.empty());
}

TEST_F(DialerTest, TheHomeBbsLogsInByItselfWhenAsked) {
  session::MainSetup().AutoLogin = 1;
  answers_ = {"CONNECT 9600\r\nSeu nome: "};
  keys_ = {{3000, kAltD}};
  dial::DialEntry(1);
  // The login goes out as one write: UserName from the setup, then the password of slot 1, each
  // closed by a carriage return.
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{"AT DP" + std::string(dial::kHomeNumberLocal) + "\r", "Fulano\rcasa\r", "\r"}));
}

}  // namespace
