// The table of port operations, bound at start-up to the UART driver (each entry reports
// 8905 until then), the 36 slots of open ports, and the exit handler that closes every
// port still open however the program ends.
#pragma once

#include <array>
#include <cstdint>

#include "comm/port_record.h"
#include "comm/uart_state.h"

namespace comm {

struct PortDriver {
  void (*OpenPortFull)(PortRecord*& p, std::uint8_t com, std::int32_t baud, std::uint8_t parity, std::uint8_t data,
                       std::uint8_t stop, std::uint16_t rx_size, std::uint16_t tx_size, std::uint16_t options);
  void (*OpenPort)(PortRecord*& p, std::uint8_t com, std::uint16_t rx_size, std::uint16_t tx_size);
  void (*ClosePort)(PortRecord*& p);
  void (*SetLine)(PortRecord* p, std::int32_t baud, std::uint8_t parity, std::uint8_t data, std::uint8_t stop);
  void (*GetLine)(PortRecord* p, std::int32_t& baud, std::uint8_t& parity, std::uint8_t& data, std::uint8_t& stop,
                  bool from_chip);
  void (*SetModemControl)(PortRecord* p, bool dtr, bool rts);
  void (*GetModemControl)(PortRecord* p, bool& dtr, bool& rts);
  void (*GetChar)(PortRecord* p, std::uint8_t& c);
  void (*PeekChar)(PortRecord* p, std::uint8_t& c, std::uint16_t position);
  void (*PutChar)(PortRecord* p, std::uint8_t c);
  void (*StartTransmit)(PortRecord* p);
  bool (*CharReady)(PortRecord* p);
  bool (*TransmitReady)(PortRecord* p);
  void (*SendBreak)(PortRecord* p);
  void (*ActivatePort)(PortRecord* p, bool install);
  void (*DeactivatePort)(PortRecord* p, bool restore);
  void (*SavePortState)(PortRecord* p, UartState& s);
  void (*RestorePortState)(PortRecord* p, const UartState& s);
  void (*ReportPortError)(PortRecord* p, std::uint16_t code);
  std::uint8_t (*GetLineStatus)(PortRecord* p);
  std::uint8_t (*GetModemStatus)(PortRecord* p);
  void (*SetHardwareFlow)(PortRecord* p, bool enable, std::uint16_t high, std::uint16_t low, std::uint8_t options);
  std::uint8_t (*HardwareFlowState)(PortRecord* p);
  void (*SetSoftwareFlow)(PortRecord* p, bool enable, std::uint16_t high, std::uint16_t low, std::uint8_t options);
  std::uint8_t (*SoftwareFlowState)(PortRecord* p);
  void (*SetFlowChars)(PortRecord* p, std::uint8_t xon, std::uint8_t xoff, bool resume);
  void (*GetBufferStats)(PortRecord* p, std::uint16_t& rx_free, std::uint16_t& tx_free, std::uint16_t& rx_used,
                         std::uint16_t& tx_used);
  void (*FlushPortBuffers)(PortRecord* p, bool rx, bool tx);
  void (*SetPortResources)(std::uint8_t com, std::uint16_t base, std::uint8_t irq, std::uint8_t vector);
};

// The table in use (bound to the UART driver by InitUartDriver).
extern PortDriver Driver;

inline constexpr int kPortSlots = 36;
// Slot k (1..36) is PortTable[k - 1].
extern std::array<PortRecord*, kPortSlots> PortTable;

// Start-up: binds every entry to its default, empties the slots and installs
// ClosePortsAtExit as an exit handler (once).
void InitPortDriver();
// Binds every entry except ReportPortError to the stub that reports 8905.
void BindDefaultDriver();

// Closes every port still open, lowest slot first. Safe to call more than once. It runs
// through std::atexit on every std::exit path, the termination signals included (the
// console turns them into an exit at the next service point); never from inside a signal
// handler, since it frees memory and touches the port bus.
void ClosePortsAtExit();

// Whether the machine is of the PS/2 class (chooses the COM3/COM4 defaults).
bool IsPs2Class();
// The decision on given BIOS answers: the machine's model byte, whether the configuration
// call answered, and the model and submodel bytes of its table.
bool IsPs2ClassFrom(std::uint8_t model_byte, bool have_config, std::uint8_t config_model, std::uint8_t submodel);

}  // namespace comm
