#include "modem/modem.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "comm/comm_error.h"
#include "comm/tick_timer.h"
#include "platform/dos/host_clock.h"
#include "support/virtual_clock.h"

using modem::Modem;
using platform::HostClock;

namespace {

// A port with no UART: received bytes wait in `incoming`, sent ones are logged with the
// virtual time they went out, and DTR/RTS changes are logged with the tick they happened.
class FakePort : public comm::SerialPort {
 public:
  struct Sent {
    char c;
    std::int64_t ms;
  };
  struct Control {
    bool dtr, rts;
    std::uint32_t tick;
  };
  std::deque<std::uint8_t> incoming;
  std::vector<Sent> sent;
  std::vector<Control> controls;
  std::string put_strings;
  bool abort = false;
  std::function<void(std::uint8_t)> on_put;
  std::uint8_t mcr = 0x0B;  // OUT2, RTS, DTR

  void Deliver(std::string_view s) { incoming.insert(incoming.end(), s.begin(), s.end()); }
  std::string SentText() const {
    std::string s;
    for (const Sent& x : sent) s.push_back(x.c);
    return s;
  }

  bool CharReady() override { return !incoming.empty(); }
  void GetChar(std::uint8_t& c) override {
    CommError = 0;
    if (incoming.empty()) {
      c = 0xFF;
      CommError = comm::kErrNothingWaiting;
      return;
    }
    c = incoming.front();
    incoming.pop_front();
  }
  void PeekChar(std::uint8_t& c, std::uint16_t position) override {
    c = position >= 1 && position <= incoming.size() ? incoming[position - 1] : 0xFF;
  }
  std::uint16_t InBuffUsed() override { return static_cast<std::uint16_t>(incoming.size()); }
  std::uint16_t OutBuffUsed() override { return 0; }
  void PutChar(std::uint8_t c) override {
    CommError = 0;
    sent.push_back({static_cast<char>(c), HostClock::MonotonicMs()});
    if (on_put) on_put(c);
  }
  void PutString(std::string_view s) override {
    CommError = 0;
    put_strings += s;
  }
  void FlushInBuffer() override { incoming.clear(); }
  void SetModemControl(bool dtr, bool rts) override {
    mcr = static_cast<std::uint8_t>(0x08 | (dtr ? 1 : 0) | (rts ? 2 : 0));
    controls.push_back({dtr, rts, HostClock::BiosTicks()});
  }
  std::uint8_t ModemControlBits() override { return mcr; }
  bool CheckAbort() override { return abort; }
};

// Table builders in the object's byte formats.
std::vector<std::uint8_t> CommandEntry(std::uint8_t flags, const std::string& text, std::uint8_t code) {
  std::vector<std::uint8_t> e{static_cast<std::uint8_t>(text.size() + 2), flags};
  e.insert(e.end(), text.begin(), text.end());
  e.push_back(code);
  return e;
}
std::vector<std::uint8_t> ResponseEntries(const std::vector<std::pair<std::string, std::uint8_t>>& rows) {
  std::vector<std::uint8_t> t;
  for (const auto& [text, type] : rows) {
    t.push_back(static_cast<std::uint8_t>(text.size() + 1));
    t.insert(t.end(), text.begin(), text.end());
    t.push_back(type);
  }
  t.push_back(0);
  return t;
}

class ModemObject : public ::testing::Test {
 protected:
  FakePort port;
  std::unique_ptr<Modem> m = Modem::Init(&port);
  support::VirtualClock clock_;  // last: on once the other members are made, off before they go
};

}  // namespace

TEST_F(ModemObject, InitValues) {
  EXPECT_EQ(CommError, 0);
  EXPECT_EQ(m->Port, &port);
  EXPECT_EQ(m->Prefix, "AT");
  EXPECT_EQ(m->ShortWait, 182);
  EXPECT_EQ(m->LongWait, 1092);
  EXPECT_EQ(m->PreSendWait, 2);
  EXPECT_EQ(m->SpeedEnd, '/');
  EXPECT_TRUE(m->WaitForResponse);
  EXPECT_EQ(m->TablesLoaded, 0);
  EXPECT_EQ(m->ConnectSpeed, 0);
}

TEST_F(ModemObject, HangUpDropsDtrForEightTicksAndKeepsRts) {
  m->ConnectSpeed = 28800;
  m->HangUp(0, true);
  ASSERT_EQ(port.controls.size(), 2u);
  EXPECT_FALSE(port.controls[0].dtr);
  EXPECT_TRUE(port.controls[0].rts);
  EXPECT_TRUE(port.controls[1].dtr);
  EXPECT_TRUE(port.controls[1].rts);
  const auto low = port.controls[1].tick - port.controls[0].tick;
  EXPECT_GE(low, 8u);
  EXPECT_LE(low, 9u);
  EXPECT_EQ(m->ConnectSpeed, 0);
  EXPECT_EQ(CommError, 0);
}

// Without tables (as this program runs it) every table-driven operation reports 12931 and
// sends nothing.
TEST_F(ModemObject, WithoutTablesEveryTableOperationFailsQuietly) {
  struct Row {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"SendCommand(7)", [&] { m->SendCommand(modem::kCmdHangUp, -1); }},
      {"Dial", [&] { m->Dial("5551234"); }},
      {"SetMode", [&] { m->SetMode(1); }},
      {"SetSwitch", [&] { m->SetSwitch(true); }},
      {"SetValue", [&] { m->SetValue(3); }},
      {"ReservedWithValue", [&] { m->ReservedWithValue(1); }},
      {"ReservedWithPair", [&] { m->ReservedWithPair(1, 2); }},
      {"ReservedWithNothing", [&] { m->ReservedWithNothing(); }},
      {"HangUp without DTR", [&] { m->HangUp(0, false); }},
  };
  for (const Row& row : rows) {
    CommError = 0;
    row.call();
    EXPECT_EQ(CommError, 12931) << row.name;
  }
  EXPECT_TRUE(port.sent.empty());
  EXPECT_TRUE(port.put_strings.empty());
}

TEST_F(ModemObject, SendStringPausesThenSpacesCharactersTenMsApart) {
  m->CommandFlags = modem::kFlagTerminator;
  const std::int64_t start = HostClock::MonotonicMs();
  const std::uint32_t start_tick = HostClock::BiosTicks();
  m->SendString("ATZ");
  EXPECT_EQ(CommError, 0);
  ASSERT_EQ(port.SentText(), "ATZ\r");
  // The 2-tick pause (about 110 ms, less the part of a tick already gone) and the first
  // character's own 10 ms.
  EXPECT_GE(port.sent[0].ms - start, 55 + 10);
  EXPECT_LE(port.sent[0].ms - start, 3 * 55 + 10);
  EXPECT_GE(HostClock::BiosTicks() - start_tick, 2u);
  for (std::size_t i = 1; i < port.sent.size(); ++i) EXPECT_EQ(port.sent[i].ms - port.sent[i - 1].ms, 10);
  // Already ended by the terminator: not added twice.
  port.sent.clear();
  m->SendString("AT\r");
  EXPECT_EQ(port.SentText(), "AT\r");
}

TEST_F(ModemObject, AbortDuringThePauseCancelsTheDial) {
  m->LoadTable(modem::kCommandTableLoaded, [] {
    auto t = CommandEntry(modem::kFlagPrefix, "DT", modem::kCmdDial);
    t.push_back(0);
    return t;
  }());
  port.abort = true;
  m->Dial("5551234");
  EXPECT_EQ(CommError, 12926);
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(port.put_strings, "AT\r");
}

TEST_F(ModemObject, SendCommandBuildsFromTheTableAndReadsTheAnswer) {
  auto t = CommandEntry(modem::kFlagPrefix | modem::kFlagTerminator, "S0=", modem::kCmdSetValue);
  auto h = CommandEntry(modem::kFlagPrefix | modem::kFlagTerminator, "H", modem::kCmdHangUp);
  t.insert(t.end(), h.begin(), h.end());
  t.push_back(0);
  m->LoadTable(modem::kCommandTableLoaded, t);
  m->LoadTable(modem::kResponseTableLoaded, ResponseEntries({{"OK", 0}, {"ERROR", 4}}));
  port.Deliver("AT");  // stale input is flushed before the command goes out
  m->WaitForResponse = false;
  m->SetValue(5);
  EXPECT_EQ(port.SentText(), "ATS0=5\r");
  EXPECT_EQ(m->CommandFlags, 0);
  port.sent.clear();
  m->WaitForResponse = true;
  // The modem echoes the command and answers once its terminator arrives.
  port.on_put = [&](std::uint8_t c) {
    if (c == '\r') port.Deliver("ATH\r\r\nERROR\r\n");
  };
  m->SendCommand(modem::kCmdHangUp, -1);
  EXPECT_EQ(port.SentText(), "ATH\r");
  EXPECT_EQ(m->ResponseText, "ERROR");
  EXPECT_EQ(CommError, 19950);
}

// Each row: the bytes waiting, and the type, CommError, speed and error correction read.
TEST_F(ModemObject, ResponsesAsATable) {
  m->LoadTable(modem::kResponseTableLoaded, ResponseEntries({{"OK", 0},
                                                             {"CONNECT", 1},
                                                             {"RING", 2},
                                                             {"CARRIER", 50},
                                                             {"NO CARRIER", 3},
                                                             {"ERROR", 4},
                                                             {"NO DIALTONE", 6},
                                                             {"BUSY", 7},
                                                             {"NO ANSWER", 8}}));
  m->LoadTable(modem::kNumericTableLoaded, {1, 0x00, 0x81, 1, 10, 0x00, 0x10, 1, 7, 0, 0, 7, 0, 0, 0, 0});
  m->ErrorCorrectionMark = "ARQ";
  struct Row {
    const char* in;
    std::uint16_t error;
    const char* text;
    int number;
    std::int32_t speed;
    bool ec;
  } rows[] = {
      {"\r\nOK\r\n", 0, "OK", -1, 0, false},
      {"\r\nCONNECT 2400\r\n", 9941, "CONNECT 2400", -1, 2400, false},
      {"\r\nCONNECT 14400/ARQ\r\n", 9941, "CONNECT 14400/ARQ", -1, 14400, true},
      {"\r\nconnect\r\n", 9941, "connect", -1, 0, false},
      {"ATDT123\r\r\nBUSY\r\n", 19945, "BUSY", -1, 0, false},     // the echo is skipped
      {"\r\nNO CARRIER\r\n", 19943, "NO CARRIER", -1, 0, false},  // the longest match wins
      {"\r\nNO DIALTONE\r\n", 19944, "NO DIALTONE", -1, 0, false},
      {"\r\nNO ANSWER\r\n", 19947, "NO ANSWER", -1, 0, false},
      {"\r\nERROR\r\n", 19950, "ERROR", -1, 0, false},
      {"\r\nRING\r\n", 9942, "RING", -1, 0, false},
      {"\r\nHELLO\r\n", 9940, "HELLO", -1, 0, false},
      {"1\r", 9941, "", 1, 9600, true},
      {"10\r", 9941, "", 10, 2400, false},
      {"7\r", 19945, "", 7, 0, false},
      {"3\r", 9940, "", 3, 0, false},  // not in the numeric table
      {"12x\r", 19940, "", -1, 0, false},
      {"x", 19940, "", -1, 0, false},
      {"", 12923, "", -1, 0, false},
  };
  for (const Row& row : rows) {
    port.incoming.clear();
    port.Deliver(row.in);
    m->ConnectSpeed = 0;
    m->ErrorCorrection = false;
    m->GetResponse(18);
    EXPECT_EQ(CommError, row.error) << row.in;
    EXPECT_EQ(m->ResponseText, row.text) << row.in;
    EXPECT_EQ(m->ResponseNumber, row.number) << row.in;
    EXPECT_EQ(m->ConnectSpeed, row.speed) << row.in;
    EXPECT_EQ(m->ErrorCorrection, row.ec) << row.in;
  }
}

TEST(ModemSpeeds, SpeedBitsAndConnectLines) {
  const std::pair<std::uint16_t, std::int32_t> bits[] = {{4, 600},     {8, 1200},   {16, 2400},   {32, 4800},
                                                         {64, 7200},   {128, 9600}, {256, 12000}, {512, 14400},
                                                         {0x81, 9600}, {0, 0},      {24, 0},      {1024, 0}};
  for (auto [b, s] : bits) EXPECT_EQ(modem::SpeedFromBits(b), s) << b;
  const std::pair<const char*, std::int32_t> lines[] = {
      {"CONNECT 14400/ARQ", 14400}, {"connect 2400", 2400},    {"CONNECT", 0},
      {"CONNECT FAST", 0},          {"NO CARRIER", 0},         {"CONNECT 28800\r", 28800},
      {"xxCONNECT  9600 ", 9600},   {"CONNECT 99999999999", 0}};
  for (auto [l, s] : lines) EXPECT_EQ(modem::ConnectSpeedOf(l, 0x0D, '/'), s) << l;
}
