// The interrupt-driven UART driver: opening and closing ports, the interrupt handler with
// the receive and transmit rings, XON/XOFF and RTS/DTR flow control, and error reports.
#pragma once

#include <cstdint>

#include "comm/port_record.h"

namespace comm {

inline constexpr int kInterruptEntries = 8;
inline constexpr std::uint16_t kMinBufferSize = 10;
inline constexpr std::uint16_t kMaxBufferSize = 65521;

// Start-up: binds the port driver table to these operations and frees the interrupt entries.
void InitUartDriver();

void OpenPort(PortRecord*& p, std::uint8_t com, std::uint16_t rx_size, std::uint16_t tx_size);
void OpenPortFull(PortRecord*& p, std::uint8_t com, std::int32_t baud, std::uint8_t parity, std::uint8_t data_bits,
                  std::uint8_t stop_bits, std::uint16_t rx_size, std::uint16_t tx_size, std::uint16_t options);
void ClosePort(PortRecord*& p);
void ActivatePort(PortRecord* p, bool install);
void DeactivatePort(PortRecord* p, bool restore);
void GetChar(PortRecord* p, std::uint8_t& c);
void PeekChar(PortRecord* p, std::uint8_t& c, std::uint16_t position);
void PutChar(PortRecord* p, std::uint8_t c);
void StartTransmit(PortRecord* p);
bool CharReady(PortRecord* p);
bool TransmitReady(PortRecord* p);
void GetBufferStats(PortRecord* p, std::uint16_t& rx_free, std::uint16_t& tx_free, std::uint16_t& rx_used,
                    std::uint16_t& tx_used);
void FlushPortBuffers(PortRecord* p, bool rx, bool tx);
void SetSoftwareFlow(PortRecord* p, bool enable, std::uint16_t high, std::uint16_t low, std::uint8_t options);
std::uint8_t SoftwareFlowState(PortRecord* p);
void SetHardwareFlow(PortRecord* p, bool enable, std::uint16_t high, std::uint16_t low, std::uint8_t options);
std::uint8_t HardwareFlowState(PortRecord* p);
void SetFlowChars(PortRecord* p, std::uint8_t xon, std::uint8_t xoff, bool resume);
std::uint8_t GetModemStatus(PortRecord* p);
// CommError <- code, reduced to code mod 10000 while the port's StripErrorClass is set.
void ReportPortError(PortRecord* p, std::uint16_t code);

// The foreground's part of the block moves: copies up to n bytes out of the receive ring
// (n <= RxCount) or into the transmit ring (n <= free room), with interrupts disabled.
void TakeFromRx(PortRecord* p, std::uint8_t* dst, std::uint16_t n);
void PutIntoTx(PortRecord* p, const std::uint8_t* src, std::uint16_t n);
// The flow-control resume a read does once the receive buffer has drained. The XON goes
// straight to the chip, ahead of what waits in the transmit buffer: a far side held by our
// XOFF may stop taking bytes, and an XON queued behind them would never reach it.
void ResumeReceiveFlow(PortRecord* p);

// The number of interrupt entries in use (tests).
int InterruptEntriesInUse();

}  // namespace comm
