// The object through which the terminal, the modem object and the transfer engines use
// the serial line. Its first operations pass straight to the UART driver; the rest add
// strings and blocks ended by delimiter sets, buffer counts, flow-control presets and
// waits with a time-out in ticks that an abort check can cut short. Every failure is a
// code in CommError, reported through GotError.
//
// Every operation is virtual so that a test double can stand in for the port: a double
// derives, uses the protected constructor (no port opened) and overrides what it needs;
// the timed and delimiter operations are written on top of the virtual ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comm/base_object.h"
#include "comm/delimiter_set.h"
#include "comm/port_record.h"
#include "comm/tick_timer.h"
#include "comm/uart_state.h"

namespace comm {

inline constexpr std::uint16_t kDefaultRxSize = 2048;
inline constexpr std::uint16_t kDefaultTxSize = 2078;

class SerialPort : public BaseObject {
 public:
  // Opens the port with no parity, 8 data bits, 1 stop bit, buffers 2048/2078 and
  // options 0077h. nullptr with CommError set when the port cannot be opened.
  static std::unique_ptr<SerialPort> InitDefault(std::uint8_t com, std::int32_t baud);
  static std::unique_ptr<SerialPort> Init(std::uint8_t com, std::int32_t baud, std::uint8_t parity,
                                          std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t rx_size,
                                          std::uint16_t tx_size, std::uint16_t options);
  ~SerialPort() override;

  // The open port's record (nullptr for a double without one).
  PortRecord* Port = nullptr;
  std::uint8_t ComIndex = 0;

  // --- non-virtual operations ---
  bool DelimiterWaiting(std::uint16_t limit, const DelimiterSet& d);
  std::uint16_t DelimiterPosition(const DelimiterSet& d);
  void GetCharTimed(std::uint8_t& c, std::uint16_t ticks);
  void PeekCharTimed(std::uint8_t& c, std::uint16_t position, std::uint16_t ticks);
  void GetStringTimed(std::string& s, std::uint8_t limit, const DelimiterSet& d, std::uint16_t ticks);
  void SetDtr(bool on);
  void SetRts(bool on);
  std::uint16_t BaseAddress() const;
  void WaitForCharIn(const DelimiterSet& d, std::uint8_t& c, std::uint16_t ticks);
  void WaitForString(std::string_view s, std::uint16_t ticks);
  void SetAbortCheck(std::function<bool()> check);
  // Timer first: expired -> CommError 2923, true; else abort check -> 2926, true.
  bool TimedOutOrAborted(const TickTimer& t);
  // The port record's StripErrorClass flag and current speed (the transfer engines use them).
  void SetStripErrorClass(bool on);
  bool StripErrorClass() const;
  std::int32_t CurrentBaud() const;
  std::uint16_t Options() const;
  void SetOptions(std::uint16_t options);
  // Ring sizes.
  std::uint16_t InBuffSize() const;
  std::uint16_t OutBuffSize() const;

  // --- virtual operations: what a kind of port may do its own way ---
  virtual void Done();  // closes the port (the owner releases the object)
  virtual void SetLine(std::int32_t baud, std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits);
  virtual void GetLine(std::int32_t& baud, std::uint8_t& parity, std::uint8_t& data_bits, std::uint8_t& stop_bits,
                       bool from_chip);
  virtual void SetModemControl(bool dtr, bool rts);
  virtual void GetModemControl(bool& dtr, bool& rts);
  virtual void GetChar(std::uint8_t& c);
  virtual void PeekChar(std::uint8_t& c, std::uint16_t position);
  virtual void PutChar(std::uint8_t c);
  virtual void StartTransmit();
  virtual bool CharReady();
  virtual bool TransmitReady();
  virtual void SendBreak();
  virtual void ActivatePort(bool install);
  virtual void DeactivatePort(bool restore);
  virtual void SavePortState(UartState& s);
  virtual void RestorePortState(const UartState& s);
  virtual void GotError(std::uint16_t code);
  virtual std::uint8_t GetLineStatus();
  virtual std::uint8_t GetModemStatus();
  virtual void SetHardwareFlow(bool enable, std::uint16_t high, std::uint16_t low, std::uint8_t options);
  virtual std::uint8_t HardwareFlowState();
  virtual void SetSoftwareFlow(bool enable, std::uint16_t high, std::uint16_t low, std::uint8_t options);
  virtual std::uint8_t SoftwareFlowState();
  virtual void SetFlowChars(std::uint8_t xon, std::uint8_t xoff, bool resume);
  virtual void GetBufferStats(std::uint16_t& rx_free, std::uint16_t& tx_free, std::uint16_t& rx_used,
                              std::uint16_t& tx_used);
  virtual void FlushPortBuffers(bool rx, bool tx);
  virtual void GetString(std::string& s, std::uint8_t limit, const DelimiterSet& d);
  virtual void GetBlockByChar(void* buffer, std::uint16_t limit, std::uint16_t& count, const DelimiterSet& d);
  virtual void GetBlock(void* buffer, std::uint16_t limit, std::uint16_t& count, const DelimiterSet& d);
  virtual void PutString(std::string_view s);
  virtual void PutBlockByChar(const void* buffer, std::uint16_t length, std::uint16_t& sent);
  virtual void PutBlock(const void* buffer, std::uint16_t length, std::uint16_t& sent);
  virtual void FlushInBuffer();
  virtual void FlushOutBuffer();
  virtual std::uint16_t InBuffUsed();
  virtual std::uint16_t OutBuffUsed();
  virtual std::uint16_t InBuffFree();
  virtual std::uint16_t OutBuffFree();
  virtual void DrainTx(std::uint16_t ticks);
  virtual void EnableXonXoff(std::uint16_t high, std::uint16_t low);
  virtual void EnableXonXoffEx(std::uint16_t high, std::uint16_t low, std::uint8_t options);
  virtual void DisableXonXoff();
  virtual std::uint8_t XonXoffState();
  virtual void ResumeAfterXoff();
  virtual void SetXonXoffChars(std::uint8_t xon, std::uint8_t xoff);
  virtual void EnableHardwareFlow(std::uint16_t high, std::uint16_t low, std::uint8_t options);
  virtual void DisableHardwareFlow();
  virtual std::uint8_t HardwareFlowStatus();
  virtual std::uint8_t ModemControlBits();
  virtual std::uint8_t ModemStatusClear(std::uint8_t mask);
  virtual std::uint8_t LineControlBits();
  virtual std::uint8_t LineStatusClear();
  virtual bool CheckAbort();

 protected:
  // For doubles: an object with no port. The real ports come from Init/InitDefault.
  SerialPort() = default;

 private:
  // Used when there is no port record (a double), so that the flag still works.
  bool strip_without_port_ = false;
  std::uint16_t options_without_port_ = kDefaultOptions;
  std::function<bool()> abort_without_port_;
  // The set a read uses: widened for case when the port's options ask for it.
  DelimiterSet Prepared(const DelimiterSet& d) const;
  // The checks both block reads start with (see serial_port.cpp).
  bool StartBlockRead(std::uint16_t limit, const DelimiterSet& d, std::uint16_t& count, DelimiterSet& widened);
  // The byte at a position (1 = next) without touching CommError; false when none waits.
  bool PeekAt(std::uint16_t position, std::uint8_t& c);
  // Reports a failed wait's code (2923 or 2926) through GotError with the warning class.
  void ReportWait(std::uint16_t code);
};

}  // namespace comm
