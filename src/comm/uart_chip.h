// The register-level half of the UART driver: COM port resources, presence and type
// detection, the 16550 FIFO, line format and speed, the modem-control lines, break, and
// saving and restoring a chip around the program's use of it.
#pragma once

#include <array>
#include <cstdint>

#include "comm/port_record.h"
#include "comm/uart_state.h"
#include "platform/pc/uart_registers.h"

namespace comm {

// DetectUartType results.
inline constexpr std::uint8_t kNoUart = 0;
inline constexpr std::uint8_t kUart8250B = 1;
inline constexpr std::uint8_t kUart16450 = 2;  // "8250A/16450"
inline constexpr std::uint8_t kUart16550 = 3;
inline constexpr std::uint8_t kUart16550A = 4;
// The name of a type code ("No UART", "8250B", "8250A/16450", "16550", "16550A").
const char* UartTypeName(std::uint8_t type);

// Line format codes.
inline constexpr std::uint8_t kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4;

struct ComResources {
  std::uint16_t Base;
  std::uint8_t Irq;
  std::uint8_t Vector;
};
inline constexpr int kComPorts = 8;
extern std::array<ComResources, kComPorts> ComTables;
// 0 always PS/2 COM3/COM4 values, 1 always AT values, 2 decide by IsPs2Class at each open,
// 3 set explicitly (left alone).
extern std::uint8_t Com34Mode;
// Puts the tables and Com34Mode back to their initial contents (start-up, tests).
void ResetComTables();
// Writes the COM3/COM4 defaults chosen by Com34Mode (OpenPort does this for index 2 and 3).
void ApplyCom34Defaults();

void SetPortResources(std::uint8_t com, std::uint16_t base, std::uint8_t irq, std::uint8_t vector);
bool UartPresent(std::uint16_t base);
std::uint8_t DetectUartType(std::uint16_t base, bool presence_test);
void SetFifo(std::uint16_t base, bool enable, std::uint8_t level = 8);
// The FCR value SetFifo writes for a trigger level.
constexpr std::uint8_t FifoControlFor(std::uint8_t level) {
  using namespace platform::uart;
  return kFcrEnable | (level < 4 ? kFcrTrigger1 : level < 8 ? kFcrTrigger4 : level < 14 ? kFcrTrigger8 : kFcrTrigger14);
}

// Divisor for a baud rate (115200 div baud); 0 when the rate is outside 110..115200.
constexpr std::uint16_t DivisorFor(std::int32_t baud) {
  return (baud < 110 || baud > platform::uart::kMaxBaud) ? 0
                                                         : static_cast<std::uint16_t>(platform::uart::kMaxBaud / baud);
}
// The LCR bits of a line format; false when a code is not supported.
bool LineControlFor(std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits, std::uint8_t& lcr);
// The line format an LCR value stands for.
void DecodeLineControl(std::uint8_t lcr, std::uint8_t& parity, std::uint8_t& data_bits, std::uint8_t& stop_bits);

void SetLine(PortRecord* p, std::int32_t baud, std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits);
void GetLine(PortRecord* p, std::int32_t& baud, std::uint8_t& parity, std::uint8_t& data_bits, std::uint8_t& stop_bits,
             bool from_chip);
void SetModemControl(PortRecord* p, bool dtr, bool rts);
void GetModemControl(PortRecord* p, bool& dtr, bool& rts);
void SendBreak(PortRecord* p);
std::uint8_t GetLineStatus(PortRecord* p);
void SaveUartRegisters(std::uint16_t base, UartState& s);
void RestoreUartRegisters(std::uint16_t base, const UartState& s);
void SavePortState(PortRecord* p, UartState& s);
void RestorePortState(PortRecord* p, const UartState& s);

}  // namespace comm
