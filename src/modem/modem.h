// The modem object over one serial port: commands sent with a short pause before them and
// a pause between characters, verbal or numeric result lines, the connection speed of a
// CONNECT line, and the hang-up. Commands and responses come from three byte tables that
// this program never loads, so those operations find no entries; the hang-up by DTR is
// what the dialler and the terminal use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comm/base_object.h"
#include "comm/serial_port.h"

namespace modem {

// TablesLoaded bits.
inline constexpr std::uint16_t kCommandTableLoaded = 1;
inline constexpr std::uint16_t kResponseTableLoaded = 2;
inline constexpr std::uint16_t kNumericTableLoaded = 4;

// CommandFlags bits.
inline constexpr std::uint16_t kFlagPrefix = 1;
inline constexpr std::uint16_t kFlagTerminator = 2;
inline constexpr std::uint16_t kFlagLongWait = 4;

// Command codes the program's operations look up.
inline constexpr std::uint8_t kCmdDial = 4, kCmdHangUp = 7, kCmdEscape = 21, kCmdSetValue = 22;

// 600..14400 from the speed bits of a numeric table entry (bits AND 3FEh); 0 otherwise.
std::int32_t SpeedFromBits(std::uint16_t bits);
// The speed after "CONNECT" in a line, up to its end, `response_end` or `speed_end`; 0 when
// there is none or it is not a number.
std::int32_t ConnectSpeedOf(std::string_view line, std::uint8_t response_end, std::uint8_t speed_end);
// The CommError code of a response type (0 OK, 1 CONNECT, ... 8 NO ANSWER); 9940 for others.
std::uint16_t ResponseCode(int type);

class Modem : public comm::BaseObject {
 public:
  // Init: bound to `port` (borrowed, never opened or closed here); CommError <- 0.
  static std::unique_ptr<Modem> Init(comm::SerialPort* port);
  explicit Modem(comm::SerialPort* port);

  comm::SerialPort* Port;
  std::string Command;
  bool VerbalResponse = false;
  bool WaitForResponse = true;
  std::uint8_t ResponseEnd = 0x0D;
  std::uint8_t LineFeed = 0x0A;
  std::uint8_t SpeedEnd = 0x2F;
  std::uint16_t ShortWait = 182;
  std::uint16_t LongWait = 1092;
  std::uint16_t PreSendWait = 2;
  std::string DialModifier;
  std::string Prefix = "AT";
  std::uint8_t Terminator = 0x0D;
  std::uint16_t CommandFlags = 0;
  std::string ResponseText;
  std::int16_t ResponseNumber = -1;
  std::uint16_t TablesLoaded = 0;
  std::string ErrorCorrectionMark;
  bool ErrorCorrection = false;
  std::vector<std::uint8_t> CommandTable, ResponseTable, NumericTable;
  std::int32_t ConnectSpeed = 0;

  // Fixed timings.
  static constexpr std::int32_t kHangUpDtrTicks = 8;
  static constexpr std::uint16_t kCharPauseMs = 10;
  static constexpr std::int32_t kEscapePauseTicks = 27;

  // Supplies a table (bit: kCommandTableLoaded, kResponseTableLoaded or kNumericTableLoaded).
  void LoadTable(std::uint16_t which, std::vector<std::uint8_t> table);

  // Drops DTR for 8 ticks with `drop_dtr`; else the escape sequence and hang-up command of
  // the table. ConnectSpeed <- 0 either way.
  void HangUp(int number, bool drop_dtr);

  // --- virtual operations: what a kind of modem may do its own way ---
  virtual void Done();  // releases the tables; the port stays open
  virtual void SendCommand(std::uint8_t code, int number);
  virtual void GetResponse(std::uint16_t ticks);
  virtual void SendAndWait(const std::string& s);
  virtual void Dial(std::string_view number);
  // Three operations no kind of modem here provides; each fails with 12931 (not provided).
  virtual void ReservedWithValue(int value);
  virtual void SetMode(int mode);
  virtual void SetSwitch(bool on);
  virtual void ReservedWithPair(int a, int b);
  virtual void ReservedWithNothing();
  virtual void SetValue(std::uint8_t value);
  virtual void SendString(std::string s);

  // The response type of a verbal line by the response table (99 when none matches).
  int VerbalType(std::string_view line) const;
  // The numeric table entry of a response number: type and speed bits; type 99 when none.
  int NumericType(int number, std::uint16_t& speed_bits) const;

 private:
  // The command table entry of a code: text and flags; false when there is none.
  bool FindCommand(std::uint8_t code, std::string& text, std::uint16_t& flags) const;
  void ReadResponse(std::uint16_t ticks, std::string& text, int& number);
  void NotProvided();
};

}  // namespace modem
