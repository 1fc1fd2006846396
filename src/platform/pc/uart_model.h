// A UART of the 8250 family as the serial driver sees it through its eight registers: the
// receive and transmit paths with 16-byte FIFOs, the divisor latch, the modem control and
// status lines, and the interrupt causes in the chip's priority order. It knows nothing of
// the host: a LineBackend carries its bytes and lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/line/line_backend.h"
#include "platform/line/uart_variant.h"
#include "platform/pc/uart_registers.h"

namespace platform::io {

struct DrainResult {
  std::size_t Taken = 0;
  bool Stopped = false;  // the last byte taken is a stop byte; its LSR read is still to come
  bool More = false;     // the FIFO holds more (LSR's data-ready after the last byte)
  std::uint8_t Lsr = 0;  // the LSR values the reads would have returned, or-ed together
  int Refills = 0;       // FIFOs pulled from the line on the way
};

class UartModel {
 public:
  // backend may be null: a port with nothing attached (no lines on, no data).
  UartModel(UartVariant variant, LineBackend* backend);

  std::uint8_t Read(int offset);
  void Write(int offset, std::uint8_t value);

  // Moves bytes between the backend and the chip at a service point and follows the
  // backend's modem lines. Pulls received bytes only while the receive FIFO has room (and,
  // for a backend whose far side obeys RTS, while RTS is on), so host bytes wait in the
  // backend rather than being lost. Returns true when it did something.
  bool Poll();
  // Whether the last Poll took bytes from the line into the receive FIFO.
  bool Pulled() const { return pulled_; }

  // The drain the emulation offers a driver in place of reading RBR and then LSR once per
  // byte: takes up to `max` received bytes exactly as those reads would (see DrainResult).
  // Once the FIFO is empty it goes on pulling from the line a FIFO's worth at a time, as the
  // next service point would, but only while nothing else would reach the handler first: no
  // other interrupt cause, the modem lines as they were, a full trigger level; at most
  // `refills` FIFOs. A byte equal to one of `stops` ends the drain before its LSR read, so
  // that the driver acts on it in the per-byte order. Nothing is taken under line-speed
  // emulation: a paced line keeps the per-byte path.
  DrainResult Drain(std::uint8_t* dst, std::size_t max, const std::uint8_t* stops, int stop_count, int refills);

  // The same as writing each byte of the run to THR in turn. While each byte would leave
  // the transmitter at once (no pacing, no loopback or break, the transmitter empty, the
  // line taking bytes), the run goes to the backend in one piece.
  void WriteThrRun(const std::uint8_t* data, std::size_t n);
  // The FIFOs a handler would go on writing at further transmitter interrupts, for a
  // caller between whose passes nothing can happen: taken while each byte would leave at
  // once and the transmitter is the cause the handler finds next, so that every pass would
  // have found the chip as it is now. Returns how many went (0: pass by pass).
  std::size_t WriteThrPassing(const std::uint8_t* data, std::size_t n);

  // A character arriving on the line at once, whatever room there is: with the FIFO (or
  // the holding register) full it overruns as the chip does. errors: uart::kLsrParity,
  // kLsrFraming, kLsrBreak. For tests that inject line conditions directly.
  void Receive(std::uint8_t byte, std::uint8_t errors = 0);

  // The chip's interrupt output as it reaches the bus (gated by OUT2, as on a PC).
  using IrqOutput = std::function<void(bool level)>;
  void SetIrqOutput(IrqOutput output);
  bool IrqLevel() const { return irq_level_; }

  // The FIFOs the current service point may still pull from the line, shared with the
  // machine: what arrives while the transmitter sends inside a handler comes out of them,
  // so the program still gets its turn to read. Null: no limit.
  void ShareReceiveRounds(int* rounds) { rounds_ = rounds; }

  // Line-speed emulation: bytes move at the divisor's baud rate instead of at once.
  void SetPacing(bool on) { pacing_ = on; }
  LineSettings CurrentLine() const;

 private:
  struct RxEntry {
    std::uint8_t Byte = 0;
    std::uint8_t Errors = 0;
  };

  bool FifoMode() const { return fifo_enabled_; }
  int RxCapacity() const { return FifoMode() ? 16 : 1; }
  int TxCapacity() const { return FifoMode() ? 16 : 1; }
  bool Loopback() const { return (mcr_ & uart::kMcrLoop) != 0; }
  std::int64_t CharTimeUs() const;
  std::int64_t NowUs() const;
  // The receive time-out's clock: microseconds on the host clock without pacing.
  std::int64_t QuietNowUs() const;

  // The single place the interrupt identification and the IRQ output are computed.
  void UpdateInterrupts();
  std::uint8_t ReadRbr();
  std::uint8_t ReadLsr();
  std::uint8_t ReadMsr();
  void WriteThr(std::uint8_t value);
  void WriteIer(std::uint8_t value);
  void WriteFcr(std::uint8_t value);
  void WriteLcr(std::uint8_t value);
  void WriteMcr(std::uint8_t value);
  void StoreReceived(std::uint8_t byte, std::uint8_t errors);
  void StoreOne(std::uint8_t byte, std::uint8_t errors);  // without the interrupt update
  void TopEntryReached();
  // follows: the character comes out of the FIFO as the last one leaves the shifter.
  void LoadShifter(bool follows);
  // Sends what the shifter holds when its time has come; force_one sends one byte now.
  bool FinishTransmit(bool force_one = false);  // true when a byte left the shifter
  bool PullReceived();
  // Not in loopback, with a backend, and not holding back a peer that obeys RTS.
  bool LineOpen() const;
  // Up to `room` received characters from the line into the FIFO; how many came.
  std::size_t PullFromLine(int room);
  // The line as the transmitter leaves it after bytes went out (see the definition).
  void LookAtLine();
  void QuietAfterSending();
  bool RefillForDrain();
  void FollowLines(const ModemLines& lines);
  ModemLines InputLines() const;
  void TellBackendControl();
  void TellBackendLine();

  UartVariant variant_;
  LineBackend* backend_;
  IrqOutput irq_output_;
  int* rounds_ = nullptr;
  bool irq_level_ = false;
  bool pacing_ = false;

  std::array<RxEntry, 16> rx_{};
  int rx_head_ = 0;  // oldest entry
  int rx_count_ = 0;
  std::array<std::uint8_t, 16> tx_{};
  int tx_head_ = 0;
  int tx_count_ = 0;
  bool shifter_busy_ = false;
  std::uint8_t shifter_ = 0;
  std::int64_t shifter_done_us_ = 0;
  std::int64_t next_rx_us_ = 0;
  int stuck_status_reads_ = 0;
  std::int64_t stuck_since_ms_ = 0;
  bool rx_streaming_ = false;    // the last pull got bytes (a paced stream is coming in)
  bool rx_errors_held_ = false;  // some FIFO entry may carry error bits
  bool pulled_ = false;
  bool answers_ = false;          // the backend can answer in the middle of a run
  bool sent_since_look_ = false;  // bytes reached such a line since it was last looked at
  bool msr_first_ = false;        // the pending line change came while those bytes went out

  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = 0;
  std::uint8_t mcr_ = 0;
  std::uint8_t scr_ = 0;
  std::uint8_t dll_ = 0x0C;  // 9600 baud: a chip after a BIOS set-up
  std::uint8_t dlm_ = 0;
  std::uint8_t lsr_errors_ = 0;  // OE, PE, FE, BI held until LSR is read
  std::uint8_t msr_delta_ = 0;   // DCTS, DDSR, TERI, DDCD held until MSR is read
  std::uint8_t msr_lines_ = 0;   // bits 4-7 as last seen
  bool fifo_enabled_ = false;
  int trigger_ = 1;
  bool thre_pending_ = false;
  bool timeout_pending_ = false;
  std::int64_t rx_activity_us_ = 0;  // when the receive FIFO last changed, as seen by Poll
  bool rx_touched_ = false;          // it changed since the last Poll
  std::uint8_t iir_ = uart::kIirNoInterrupt;
  bool told_dtr_ = false, told_rts_ = false, told_break_ = false, told_once_ = false;
};

}  // namespace platform::io
