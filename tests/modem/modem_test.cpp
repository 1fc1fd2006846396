/*
 * Tests the modem object against a fake port and a virtual clock, so waits measured in ticks can
 * be checked exactly and no hardware is needed. The object sends through the port, which logs
 * bytes, strings and control-line changes; tests queue the modem's answers beforehand or deliver
 * them from a callback while a command is going out. Commands and responses are looked up in byte
 * tables that a test must load first, and outcomes are read from the global CommError and the
 * object's response fields. The speed parsers at the end are plain functions and need neither port
 * nor clock.
 */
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
  struct SentByte {
    char C;
    std::int64_t Ms;
  };
  struct Control {
    bool Dtr, Rts;
    std::uint32_t Tick;
  };
  std::deque<std::uint8_t> Incoming;
  std::vector<SentByte> Sent;
  std::vector<Control> Controls;
  // Kept apart from Sent, so a test can tell text sent as a whole from characters sent one at a
  // time.
  std::string PutStrings;
  bool Abort = false;
  // Runs inside PutChar after the byte is logged, which lets a test answer at the very moment a
  // given character goes out.
  std::function<void(std::uint8_t)> OnPut;
  std::uint8_t Mcr = 0x0B;  // OUT2, RTS, DTR

  void Deliver(std::string_view s) { Incoming.insert(Incoming.end(), s.begin(), s.end()); }
  std::string SentText() const {
    std::string s;
    for (const SentByte& x : Sent) s.push_back(x.C);
    return s;
  }

  bool CharReady() override { return !Incoming.empty(); }
  // On an empty queue the caller gets 0xFF together with an error code; 0xFF alone could also be a
  // received byte.
  void GetChar(std::uint8_t& c) override {
    CommError = 0;
    if (Incoming.empty()) {
      c = 0xFF;
      CommError = comm::kErrNothingWaiting;
      return;
    }
    c = Incoming.front();
    Incoming.pop_front();
  }
  // Positions count from 1, the next byte to be read. Position 0 or one past the end gives 0xFF,
  // and CommError is left alone.
  void PeekChar(std::uint8_t& c, std::uint16_t position) override {
    c = position >= 1 && position <= Incoming.size() ? Incoming[position - 1] : 0xFF;
  }
  std::uint16_t InBuffUsed() override { return static_cast<std::uint16_t>(Incoming.size()); }
  std::uint16_t OutBuffUsed() override { return 0; }
  void PutChar(std::uint8_t c) override {
    CommError = 0;
    Sent.push_back({static_cast<char>(c), HostClock::MonotonicMs()});
    if (OnPut) OnPut(c);
  }
  void PutString(std::string_view s) override {
    CommError = 0;
    PutStrings += s;
  }
  void FlushInBuffer() override { Incoming.clear(); }
  void SetModemControl(bool dtr, bool rts) override {
    // Bit 0 is DTR and bit 1 RTS, with OUT2 kept on: dropping DTR alone turns 0x0B into 0x0A.
    Mcr = static_cast<std::uint8_t>(0x08 | (dtr ? 1 : 0) | (rts ? 2 : 0));
    Controls.push_back({dtr, rts, HostClock::BiosTicks()});
  }
  std::uint8_t ModemControlBits() override { return Mcr; }
  bool CheckAbort() override { return Abort; }
};

// Table builders in the object's byte formats.
std::vector<std::uint8_t> CommandEntry(std::uint8_t flags, const std::string& text, std::uint8_t code) {
  // The length byte counts what follows it: flags, text and code. "DT" therefore starts with 4.
  // The zero that ends a table is left to the caller, so entries can be joined.
  std::vector<std::uint8_t> e{static_cast<std::uint8_t>(text.size() + 2), flags};
  e.insert(e.end(), text.begin(), text.end());
  e.push_back(code);
  return e;
}
std::vector<std::uint8_t> ResponseEntries(const std::vector<std::pair<std::string, std::uint8_t>>& rows) {
  std::vector<std::uint8_t> t;
  for (const auto& [text, type] : rows) {
    // Here the length covers the text and its type, without a flags byte: "OK" with type 0 becomes
    // 3, 'O', 'K', 0.
    t.push_back(static_cast<std::uint8_t>(text.size() + 1));
    t.insert(t.end(), text.begin(), text.end());
    t.push_back(type);
  }
  t.push_back(0);
  return t;
}

class ModemObject : public ::testing::Test {
 protected:
  FakePort port_;
  // Declared after port_, because it keeps a pointer to the port and so has to be destroyed before
  // it.
  std::unique_ptr<Modem> m_ = Modem::Init(&port_);
  support::VirtualClock clock_;  // last: on once the other members are made, off before they go
};

}  // namespace

TEST_F(ModemObject, InitValues) {
  EXPECT_EQ(CommError, 0);
  EXPECT_EQ(m_->Port, &port_);
  EXPECT_EQ(m_->Prefix, "AT");
  // Waits are in BIOS ticks, about 18.2 a second: 182 is about 10 seconds and 1092 about a minute.
  EXPECT_EQ(m_->ShortWait, 182);
  EXPECT_EQ(m_->LongWait, 1092);
  EXPECT_EQ(m_->PreSendWait, 2);
  EXPECT_EQ(m_->SpeedEnd, '/');
  EXPECT_TRUE(m_->WaitForResponse);
  EXPECT_EQ(m_->TablesLoaded, 0);
  EXPECT_EQ(m_->ConnectSpeed, 0);
}

TEST_F(ModemObject, HangUpDropsDtrForEightTicksAndKeepsRts) {
  // Starts non-zero so that the reset by HangUp can be seen.
  m_->ConnectSpeed = 28800;
  m_->HangUp(0, true);
  ASSERT_EQ(port_.Controls.size(), 2u);
  EXPECT_FALSE(port_.Controls[0].Dtr);
  EXPECT_TRUE(port_.Controls[0].Rts);
  EXPECT_TRUE(port_.Controls[1].Dtr);
  EXPECT_TRUE(port_.Controls[1].Rts);
  // The wait may begin partway through a tick, so one tick of slack is allowed above eight.
  const auto low = port_.Controls[1].Tick - port_.Controls[0].Tick;
  EXPECT_GE(low, 8u);
  EXPECT_LE(low, 9u);
  EXPECT_EQ(m_->ConnectSpeed, 0);
  EXPECT_EQ(CommError, 0);
}

// Without tables (as this program runs it) every table-driven operation reports the command
// error as a warning and sends nothing.
TEST_F(ModemObject, WithoutTablesEveryTableOperationFailsQuietly) {
  struct Row {
    const char* Name;
    std::function<void()> Call;
  } rows[] = {
      {"SendCommand(7)", [&] { m_->SendCommand(modem::kCmdHangUp, -1); }},
      {"Dial", [&] { m_->Dial("5551234"); }},
      {"SetMode", [&] { m_->SetMode(1); }},
      {"SetSwitch", [&] { m_->SetSwitch(true); }},
      {"SetValue", [&] { m_->SetValue(3); }},
      {"ReservedWithValue", [&] { m_->ReservedWithValue(1); }},
      {"ReservedWithPair", [&] { m_->ReservedWithPair(1, 2); }},
      {"ReservedWithNothing", [&] { m_->ReservedWithNothing(); }},
      {"HangUp without DTR", [&] { m_->HangUp(0, false); }},
  };
  for (const Row& row : rows) {
    // Cleared for each row, or the code left by the previous call would let a row pass that
    // reported nothing.
    CommError = 0;
    row.Call();
    EXPECT_EQ(CommError, comm::Warning(comm::kErrModemCommand)) << row.Name;
  }
  EXPECT_TRUE(port_.Sent.empty());
  EXPECT_TRUE(port_.PutStrings.empty());
}

TEST_F(ModemObject, SendStringPausesThenSpacesCharactersTenMsApart) {
  m_->CommandFlags = modem::kFlagTerminator;
  const std::int64_t start = HostClock::MonotonicMs();
  const std::uint32_t start_tick = HostClock::BiosTicks();
  m_->SendString("ATZ");
  EXPECT_EQ(CommError, 0);
  ASSERT_EQ(port_.SentText(), "ATZ\r");
  // The 2-tick pause (about 110 ms, less the part of a tick already gone) and the first
  // character's own 10 ms.
  EXPECT_GE(port_.Sent[0].Ms - start, 55 + 10);
  // The upper bound leaves room for a third tick, in case the pause needs one more tick edge to be
  // sure of two.
  EXPECT_LE(port_.Sent[0].Ms - start, 3 * 55 + 10);
  EXPECT_GE(HostClock::BiosTicks() - start_tick, 2u);
  for (std::size_t i = 1; i < port_.Sent.size(); ++i) EXPECT_EQ(port_.Sent[i].Ms - port_.Sent[i - 1].Ms, 10);
  // Already ended by the terminator: not added twice.
  port_.Sent.clear();
  m_->SendString("AT\r");
  EXPECT_EQ(port_.SentText(), "AT\r");
}

TEST_F(ModemObject, AbortDuringThePauseCancelsTheDial) {
  m_->LoadTable(modem::kCommandTableLoaded, [] {
    auto t = CommandEntry(modem::kFlagPrefix, "DT", modem::kCmdDial);
    t.push_back(0);
    return t;
  }());
  // Set before the call, so the abort is already pending when the pause begins. No character of
  // the dial command goes out; only "AT\r" is sent, as a whole string.
  port_.Abort = true;
  m_->Dial("5551234");
  EXPECT_EQ(CommError, comm::Warning(comm::kErrAborted));
  EXPECT_TRUE(port_.Sent.empty());
  EXPECT_EQ(port_.PutStrings, "AT\r");
}

TEST_F(ModemObject, SendCommandBuildsFromTheTableAndReadsTheAnswer) {
  // Two entries share one table, closed by a single zero after the second. The lookup for
  // kCmdHangUp has to step over the first entry by its length.
  auto t = CommandEntry(modem::kFlagPrefix | modem::kFlagTerminator, "S0=", modem::kCmdSetValue);
  auto h = CommandEntry(modem::kFlagPrefix | modem::kFlagTerminator, "H", modem::kCmdHangUp);
  t.insert(t.end(), h.begin(), h.end());
  t.push_back(0);
  m_->LoadTable(modem::kCommandTableLoaded, t);
  m_->LoadTable(modem::kResponseTableLoaded, ResponseEntries({{"OK", 0}, {"ERROR", 4}}));
  port_.Deliver("AT");  // stale input is flushed before the command goes out
  // No answer is queued for this command, so waiting for one would only end in a timeout.
  m_->WaitForResponse = false;
  m_->SetValue(5);
  // Prefix, table text, the value in decimal and the terminator, in that order: "AT" + "S0=" + "5"
  // + "\r".
  EXPECT_EQ(port_.SentText(), "ATS0=5\r");
  EXPECT_EQ(m_->CommandFlags, 0);
  port_.Sent.clear();
  m_->WaitForResponse = true;
  // The modem echoes the command and answers once its terminator arrives.
  port_.OnPut = [&](std::uint8_t c) {
    // Delivering from the callback puts the answer after the flush that precedes a command; queued
    // earlier, it would be thrown away with the stale input.
    if (c == '\r') port_.Deliver("ATH\r\r\nERROR\r\n");
  };
  // With -1 no number is added to the command text, so "H" goes out as "ATH\r".
  m_->SendCommand(modem::kCmdHangUp, -1);
  EXPECT_EQ(port_.SentText(), "ATH\r");
  EXPECT_EQ(m_->ResponseText, "ERROR");
  EXPECT_EQ(CommError, comm::Warning(comm::kErrModemError));
}

// Each row: the bytes waiting, and the type, CommError, speed and error correction read.
TEST_F(ModemObject, ResponsesAsATable) {
  // "CARRIER" with type 50 is a decoy: it also occurs in "NO CARRIER", which must still give type
  // 3.
  m_->LoadTable(modem::kResponseTableLoaded, ResponseEntries({{"OK", 0},
                                                              {"CONNECT", 1},
                                                              {"RING", 2},
                                                              {"CARRIER", 50},
                                                              {"NO CARRIER", 3},
                                                              {"ERROR", 4},
                                                              {"NO DIALTONE", 6},
                                                              {"BUSY", 7},
                                                              {"NO ANSWER", 8}}));
  // Rows of four bytes: the number the modem sends, a speed word with its high byte first, and a
  // response type. Number 1 carries 0x0081, read as 9600 with error correction; number 10 carries
  // 0x0010, read as 2400 without it. A row of zeros closes the table.
  m_->LoadTable(modem::kNumericTableLoaded, {1, 0x00, 0x81, 1, 10, 0x00, 0x10, 1, 7, 0, 0, 7, 0, 0, 0, 0});
  m_->ErrorCorrectionMark = "ARQ";
  struct Row {
    const char* In;
    std::uint16_t Error;
    const char* Text;
    int Number;
    std::int32_t Speed;
    bool Ec;
  } rows[] = {
      {"\r\nOK\r\n", 0, "OK", -1, 0, false},
      {"\r\nCONNECT 2400\r\n", comm::kErrModemConnect, "CONNECT 2400", -1, 2400, false},
      {"\r\nCONNECT 14400/ARQ\r\n", comm::kErrModemConnect, "CONNECT 14400/ARQ", -1, 14400, true},
      {"\r\nconnect\r\n", comm::kErrModemConnect, "connect", -1, 0, false},
      {"ATDT123\r\r\nBUSY\r\n", comm::Warning(comm::kErrModemBusy), "BUSY", -1, 0, false},  // the echo is skipped
      // the longest match wins
      {"\r\nNO CARRIER\r\n", comm::Warning(comm::kErrModemNoCarrier), "NO CARRIER", -1, 0, false},
      {"\r\nNO DIALTONE\r\n", comm::Warning(comm::kErrModemNoDialtone), "NO DIALTONE", -1, 0, false},
      {"\r\nNO ANSWER\r\n", comm::Warning(comm::kErrModemNoAnswer), "NO ANSWER", -1, 0, false},
      {"\r\nERROR\r\n", comm::Warning(comm::kErrModemError), "ERROR", -1, 0, false},
      {"\r\nRING\r\n", comm::kErrModemRing, "RING", -1, 0, false},
      {"\r\nHELLO\r\n", comm::kErrModemResponse, "HELLO", -1, 0, false},
      {"1\r", comm::kErrModemConnect, "", 1, 9600, true},
      {"10\r", comm::kErrModemConnect, "", 10, 2400, false},
      {"7\r", comm::Warning(comm::kErrModemBusy), "", 7, 0, false},
      {"3\r", comm::kErrModemResponse, "", 3, 0, false},  // not in the numeric table
      {"12x\r", comm::Warning(comm::kErrModemResponse), "", -1, 0, false},
      {"x", comm::Warning(comm::kErrModemResponse), "", -1, 0, false},
      {"", comm::Warning(comm::kErrTimeout), "", -1, 0, false},
  };
  for (const Row& row : rows) {
    port_.Incoming.clear();
    port_.Deliver(row.In);
    // Reset by hand so that a speed or mark from an earlier CONNECT row cannot show up in this
    // one.
    m_->ConnectSpeed = 0;
    m_->ErrorCorrection = false;
    // 18 ticks are about one second of virtual time, which the row with no input has to use up
    // before it reports the timeout.
    m_->GetResponse(18);
    EXPECT_EQ(CommError, row.Error) << row.In;
    EXPECT_EQ(m_->ResponseText, row.Text) << row.In;
    EXPECT_EQ(m_->ResponseNumber, row.Number) << row.In;
    EXPECT_EQ(m_->ConnectSpeed, row.Speed) << row.In;
    EXPECT_EQ(m_->ErrorCorrection, row.Ec) << row.In;
  }
}

TEST(ModemSpeeds, SpeedBitsAndConnectLines) {
  // Each speed has one bit. Two speed bits together, as in 24 = 8 + 16, or an unknown bit such as
  // 1024 give 0, while bit 0 does not disturb the speed: 0x81 is still 9600.
  const std::pair<std::uint16_t, std::int32_t> bits[] = {{4, 600},     {8, 1200},   {16, 2400},   {32, 4800},
                                                         {64, 7200},   {128, 9600}, {256, 12000}, {512, 14400},
                                                         {0x81, 9600}, {0, 0},      {24, 0},      {1024, 0}};
  for (auto [b, s] : bits) EXPECT_EQ(modem::SpeedFromBits(b), s) << b;
  // The word is found in either case and anywhere in the line, and spaces before the number are
  // skipped. The digits end at a space, the carriage return or the '/' passed in. A missing
  // number, or one too large for 32 bits, gives 0.
  const std::pair<const char*, std::int32_t> lines[] = {
      {"CONNECT 14400/ARQ", 14400}, {"connect 2400", 2400},    {"CONNECT", 0},
      {"CONNECT FAST", 0},          {"NO CARRIER", 0},         {"CONNECT 28800\r", 28800},
      {"xxCONNECT  9600 ", 9600},   {"CONNECT 99999999999", 0}};
  for (auto [l, s] : lines) EXPECT_EQ(modem::ConnectSpeedOf(l, 0x0D, '/'), s) << l;
}
