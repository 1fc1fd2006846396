// The state of one open port, shared by the UART driver and its interrupt handler. The
// handler alone advances RxHead and TxTail and raises RxCount; the foreground advances
// RxTail and TxHead and raises TxCount, with interrupts disabled where both meet.
#pragma once

#include <cstdint>
#include <functional>

#include "comm/uart_state.h"

namespace comm {

// Options bits.
inline constexpr std::uint16_t kOptPartialReads = 0x0001;    // string/block reads may return incomplete data
inline constexpr std::uint16_t kOptKeepDelimiter = 0x0002;   // the ending delimiter stays in the result
inline constexpr std::uint16_t kOptNoRoomCheck = 0x0004;     // writes start without checking that all fits
inline constexpr std::uint16_t kOptEitherCase = 0x0008;      // delimiters and expected strings ignore case
inline constexpr std::uint16_t kOptRestoreOnClose = 0x0010;  // ClosePort restores the saved chip state
inline constexpr std::uint16_t kOptDropMcrOnClose = 0x0020;  // ClosePort clears DTR, RTS and OUT2
inline constexpr std::uint16_t kOptRaiseDtrRts = 0x0040;     // OpenPortFull raises DTR and RTS
inline constexpr std::uint16_t kOptSecondPic = 0x1000;       // IRQ on the second interrupt controller
inline constexpr std::uint16_t kDefaultOptions = 0x0077;

// Software flow options.
inline constexpr std::uint8_t kSwFlowSend = 0x01;  // send XOFF/XON for the receive buffer
inline constexpr std::uint8_t kSwFlowObey = 0x02;  // obey XOFF/XON from the line

// Hardware flow options (SetHardwareFlow).
inline constexpr std::uint8_t kHwRxDtr = 0x01;
inline constexpr std::uint8_t kHwRxRts = 0x02;
inline constexpr std::uint8_t kHwTxDsr = 0x04;
inline constexpr std::uint8_t kHwTxCts = 0x08;
inline constexpr std::uint8_t kHwDtrNormallyOff = 0x10;
inline constexpr std::uint8_t kHwRtsNormallyOff = 0x20;
inline constexpr std::uint8_t kHwDsrLowSends = 0x40;
inline constexpr std::uint8_t kHwCtsLowSends = 0x80;

// TxBlock values.
inline constexpr std::uint8_t kTxSent = 0;
inline constexpr std::uint8_t kTxHeldByHardware = 1;
inline constexpr std::uint8_t kTxHeldByXoff = 2;

struct PortRecord {
  std::uint16_t Base = 0;
  std::uint16_t Options = kDefaultOptions;
  std::uint16_t RxSize = 0;
  std::uint16_t RxCount = 0;
  std::uint16_t TxSize = 0;
  std::uint16_t TxCount = 0;
  std::uint16_t RxDropped = 0;  // saturates at 65535: a wrap to 0 would lose the report
  std::uint16_t SwHighMark = 0, SwLowMark = 0;
  std::uint16_t HwHighMark = 0, HwLowMark = 0;
  std::int32_t Baud = 0;
  std::uint8_t* RxBuffer = nullptr;
  std::uint8_t* RxHead = nullptr;
  std::uint8_t* RxTail = nullptr;
  std::uint8_t* RxEnd = nullptr;
  std::uint8_t* TxBuffer = nullptr;
  std::uint8_t* TxHead = nullptr;
  std::uint8_t* TxTail = nullptr;
  std::uint8_t* TxEnd = nullptr;
  std::uint8_t ComIndex = 0;
  std::uint8_t Vector = 0;
  std::uint8_t Irq = 0;
  std::uint8_t Slot = 0;      // 1..36
  std::uint8_t IsrEntry = 0;  // 1..8
  std::uint8_t ModemStatus = 0;
  std::uint8_t ModemControl = 0;
  std::uint8_t LineStatus = 0;
  std::uint8_t LineControl = 0;
  std::uint8_t SwFlowOptions = 0;
  bool TxHeldByXoff = false;
  bool XoffSent = false;
  std::uint8_t XonChar = 0x11;
  std::uint8_t XoffChar = 0x13;
  bool ThrEmpty = true;
  bool ThrIntEnabled = false;
  bool NoIerRearm = false;
  std::uint8_t Parity = 0, DataBits = 8, StopBits = 1;
  std::uint8_t TxBlock = kTxSent;
  std::uint8_t HwTxExpected = 0;
  std::uint8_t HwTxMask = 0;
  std::uint8_t HwRxActive = 0;
  std::uint8_t HwRxLines = 0;
  bool HwRxHeld = false;
  void (*CloseOp)(PortRecord*& p) = nullptr;
  // The pointer of the object that owns this port (SerialPort::Port), emptied on close, so
  // that a port closed by the exit handler is not closed or used again through its object.
  PortRecord** OwnerRef = nullptr;
  bool StripErrorClass = false;
  std::function<bool()> AbortCheck;
  UartState SavedState;
};

}  // namespace comm
