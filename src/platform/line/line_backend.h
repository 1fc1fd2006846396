// What stands behind a COM port's UART: a line backend. The UART model knows registers,
// FIFOs and interrupts only; the backend carries the bytes and the modem lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct LineSettings {
  std::uint32_t Baud = 2400;  // from the divisor: 115200 / divisor
  int DataBits = 8;           // 5..8
  char Parity = 'N';          // N, O, E, M, S
  int StopBits = 1;           // 1 or 2
};

// Errors a received character can carry (the values of the UART's LSR bits).
inline constexpr std::uint8_t kParityError = 0x04, kFramingError = 0x08, kBreakReceived = 0x10;

struct ModemLines {
  bool Cts = false;
  bool Dsr = false;
  bool Ri = false;
  bool Dcd = false;
};

class LineBackend {
 public:
  virtual ~LineBackend() = default;
  // A byte the UART has transmitted.
  virtual void Send(std::uint8_t byte) = 0;
  // Received bytes, pulled by the UART model when it can take them (at most max).
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t max) = 0;
  // The same with each character's errors (kParityError, kFramingError, kBreakReceived);
  // a line that sees no errors leaves the default.
  virtual std::size_t ReadWithErrors(std::uint8_t* buffer, std::uint8_t* errors, std::size_t max) {
    const std::size_t n = Read(buffer, max);
    for (std::size_t i = 0; i < n; ++i) errors[i] = 0;
    return n;
  }
  // Output lines from the MCR.
  virtual void SetControl(bool dtr, bool rts) = 0;
  virtual void SetLine(const LineSettings&) {}
  virtual void SetBreak(bool) {}
  virtual ModemLines Lines() const = 0;
  // Back-pressure towards the line: false while the host side cannot take another byte
  // now; the UART then keeps it in its transmitter (the holding register stays full).
  virtual bool CanSend() const { return true; }
  // A run of transmitted bytes: each goes as Send would take it, while CanSend allows;
  // returns how many went. A line that queues its output takes the run in one piece.
  virtual std::size_t SendRun(const std::uint8_t* data, std::size_t n) {
    std::size_t k = 0;
    while (k < n && CanSend()) Send(data[k++]);
    return k;
  }
  // Whether the far side can answer while the UART sends to it, between two Polls: change
  // the lines or have bytes ready in the middle of a run (a responder that acts on each
  // byte). A line whose lines and received bytes change only in its Poll says false, and
  // the UART then need not look at it between the passes of a transmitter run.
  virtual bool AnswersWhileSent() const { return true; }
  // Whether the far side stops sending while RTS is off (the null-modem wiring of RTS to
  // the peer's CTS). The UART model then pulls no received bytes while RTS is off.
  virtual bool FarSideObeysRts() const { return false; }
  // Host-side work at a service point (reading sockets, answering AT commands).
  // Returns true when it did something.
  virtual bool Poll() = 0;
  // A host descriptor that becomes readable when there is work (-1 for none).
  virtual int WakeFd() const { return -1; }
};

// Makes the backend of one kind ("device", "exec", "tcp", "modem") from the rest of its
// setting line; nullptr with a message in `error` when it cannot.
using BackendFactory = std::function<std::unique_ptr<LineBackend>(const std::string& args, std::string& error)>;
void RegisterBackendFactory(const std::string& kind, BackendFactory factory);
std::unique_ptr<LineBackend> MakeBackend(const std::string& kind, const std::string& args, std::string& error);
bool HasBackendKind(const std::string& kind);

}  // namespace platform
