// A line whose far side is the test: what the UART transmits is collected for the test to
// read, what the test writes arrives at the UART as the chip has room for it, and the
// test sets the modem lines. ScriptedPorts installs the machine with such lines behind
// chosen COM ports, on the virtual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/line_backend.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/uart_model.h"
#include "support/virtual_clock.h"

namespace testsupport {

class ScriptedLine : public platform::LineBackend {
 public:
  // --- the far side ---
  // Bytes the peer sends; the UART pulls them as its receive FIFO has room.
  void Write(std::string_view bytes) { incoming_.append(bytes); }
  // A byte the peer sends that arrives with line errors (platform::uart::kLsrParity,
  // kLsrFraming, kLsrBreak), in its place among the written bytes.
  void WriteWithErrors(std::uint8_t byte, std::uint8_t errors) {
    errors_.resize(incoming_.size(), 0);
    incoming_.push_back(static_cast<char>(byte));
    errors_.push_back(errors);
  }
  // Bytes the UART sent since the last call.
  std::string TakeSent() {
    std::string s;
    s.swap(sent_);
    return s;
  }
  const std::string& Sent() const { return sent_; }
  // Peer bytes the UART has not taken yet.
  std::size_t Pending() const { return incoming_.size() - incoming_pos_; }
  // A character arriving at once, whatever room the chip has (overrun, line errors:
  // platform::uart::kLsrParity / kLsrFraming / kLsrBreak).
  void Inject(std::uint8_t byte, std::uint8_t errors = 0);

  platform::ModemLines PeerLines;  // what the peer shows: CTS, DSR, RI, DCD
  bool ObeyRts = false;            // the peer stops sending while RTS is off
  bool Accepting = true;           // false: the line takes no bytes (the UART's transmitter waits)
  // Called for every byte the UART sends (a responder: it may Write an answer).
  std::function<void(std::uint8_t)> OnSend;

  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  bool BreakOn() const { return break_; }
  int Breaks() const { return breaks_; }  // times break was switched on
  const platform::LineSettings& Line() const { return line_; }

  // --- LineBackend ---
  void Send(std::uint8_t byte) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t max) override;
  std::size_t ReadWithErrors(std::uint8_t* buffer, std::uint8_t* errors, std::size_t max) override;
  void SetControl(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
  }
  void SetLine(const platform::LineSettings& s) override { line_ = s; }
  void SetBreak(bool on) override;
  platform::ModemLines Lines() const override { return PeerLines; }
  bool Poll() override { return false; }
  bool CanSend() const override { return Accepting; }
  bool FarSideObeysRts() const override { return ObeyRts; }

  int ComIndex = -1;  // set by ScriptedPorts

 private:
  std::string incoming_;
  std::vector<std::uint8_t> errors_;  // of incoming_, as far as any were written
  std::size_t incoming_pos_ = 0;
  std::string sent_;
  bool dtr_ = false, rts_ = false, break_ = false;
  int breaks_ = 0;
  platform::LineSettings line_;
};

// The machine with no COM ports (each test attaches what it needs) on the virtual clock;
// everything is taken down again at the end of the test.
class ScriptedPorts {
 public:
  // settings: vorlink.ini text over "com1 = none" (the modem default would need the
  // modem module); empty for no ports.
  explicit ScriptedPorts(std::string_view settings = "");
  ~ScriptedPorts();
  ScriptedPorts(const ScriptedPorts&) = delete;
  ScriptedPorts& operator=(const ScriptedPorts&) = delete;

  // A scripted line behind COM index (0 = COM1); base and irq 0 are the COM defaults.
  ScriptedLine& Attach(int com_index, platform::io::UartVariant variant = platform::io::UartVariant::k16550A,
                       std::uint16_t base = 0, int irq = 0);
  // The backend of a kind ("exec", "tcp", ...) behind COM index; nullptr with the message
  // in `error` when it cannot be made.
  platform::LineBackend* AttachKind(int com_index, const std::string& kind, const std::string& args,
                                    std::string& error);
  platform::io::UartModel& Uart(int com_index);

 private:
  support::VirtualClock clock_;  // last: on once the other members are made, off before they go
};

}  // namespace testsupport
