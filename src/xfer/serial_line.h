// The open serial port as the transfer engines see it. Received bytes are taken from the
// port's ring in blocks, so that a byte costs the engine a buffer read rather than a trip
// through the driver.
#pragma once

#include <cstdint>
#include <string>

#include "comm/serial_port.h"
#include "platform/pc/uart_registers.h"
#include "xfer/transfer_port.h"

namespace xfer {

class SerialLine : public TransferPort {
 public:
  explicit SerialLine(comm::SerialPort& port) : port_(port) {}

  comm::SerialPort& Port() { return port_; }

  bool CharReady() override;
  void GetChar(std::uint8_t& c) override;
  std::span<const std::uint8_t> Buffered() override { return {buffer_ + pos_, static_cast<std::size_t>(len_ - pos_)}; }
  void Consume(std::size_t n) override;
  void PutChar(std::uint8_t c) override { port_.PutChar(c); }
  void PutString(std::string_view s) override { port_.PutString(s); }
  void PutBlock(const std::uint8_t* data, std::size_t length, std::size_t& sent) override;
  void SendBreak() override { port_.SendBreak(); }
  void FlushInBuffer() override;
  void FlushOutBuffer() override { port_.FlushOutBuffer(); }
  std::uint16_t InBuffUsed() override;
  std::uint16_t OutBuffUsed() override { return port_.OutBuffUsed(); }
  std::uint16_t OutBuffFree() override { return port_.OutBuffFree(); }
  std::uint16_t OutBuffSize() override;
  void DrainTx(std::uint16_t ticks) override { port_.DrainTx(ticks); }
  void SetRts(bool on) override { port_.SetRts(on); }
  bool RtsRaised() override { return (port_.ModemControlBits() & 0x02) != 0; }
  void GotError(std::uint16_t code) override { port_.GotError(code); }
  void SetStripErrorClass(bool on) override { port_.SetStripErrorClass(on); }
  bool CheckAbort() override { return port_.CheckAbort(); }
  std::int32_t Baud() override { return port_.CurrentBaud(); }
  bool Carrier() override { return (port_.GetModemStatus() & platform::uart::kMsrDcd) != 0; }

  // The bytes taken from the port ahead of the engine and not read by it; they are the
  // terminal's once the engine has ended (the BBS's text right behind a transfer).
  std::string TakeReadAhead();

 private:
  bool Refill();
  comm::SerialPort& port_;
  std::uint8_t buffer_[2048];
  std::uint16_t pos_ = 0;
  std::uint16_t len_ = 0;
};

}  // namespace xfer
