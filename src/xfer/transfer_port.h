// The port operations a transfer engine uses. The engines never talk to the UART driver:
// the front-end hands them its open serial port through this interface, and the tests hand
// them an in-process peer, so every state machine runs the same code in both places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace xfer {

class TransferPort {
 public:
  virtual ~TransferPort() = default;

  virtual bool CharReady() = 0;
  // Takes one received byte; with nothing waiting, CommError 2922 and c = FFh.
  virtual void GetChar(std::uint8_t& c) = 0;
  // Received bytes the port already holds, in the order GetChar would return them, for a
  // reader that scans them in place and then takes the first n with Consume (as n
  // GetChars would). Empty where the port keeps no such buffer: the reader then goes
  // byte by byte. CharReady fills it; this call never does.
  virtual std::span<const std::uint8_t> Buffered() { return {}; }
  virtual void Consume(std::size_t n) { static_cast<void>(n); }
  virtual void PutChar(std::uint8_t c) = 0;
  // Queues the whole string or nothing (12921 when there is no room).
  virtual void PutString(std::string_view s) = 0;
  virtual void PutBlock(const std::uint8_t* data, std::size_t length, std::size_t& sent) = 0;
  virtual void SendBreak() = 0;
  virtual void FlushInBuffer() = 0;
  virtual void FlushOutBuffer() = 0;
  virtual std::uint16_t InBuffUsed() = 0;
  virtual std::uint16_t OutBuffUsed() = 0;
  virtual std::uint16_t OutBuffFree() = 0;
  // Size of the transmit ring (the Zmodem engine needs room for one escaped subpacket).
  virtual std::uint16_t OutBuffSize() = 0;
  // Waits until the transmit buffer is empty or the ticks have passed.
  virtual void DrainTx(std::uint16_t ticks) = 0;
  virtual void SetRts(bool on) = 0;
  virtual bool RtsRaised() = 0;
  // Reports a code: CommError <- code, or code mod 10000 while the error class is stripped.
  virtual void GotError(std::uint16_t code) = 0;
  virtual void SetStripErrorClass(bool on) = 0;
  // The front-end's abort test (Esc).
  virtual bool CheckAbort() = 0;
  // Current line speed of the port in bit/s.
  virtual std::int32_t Baud() = 0;
  // The far side's carrier (DCD); a line without that signal answers true.
  virtual bool Carrier() { return true; }
};

}  // namespace xfer
