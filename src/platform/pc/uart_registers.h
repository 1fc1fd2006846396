// The 8250/16450/16550 register map as a PC sees it: register offsets from a port's base
// address, the bits of each register, and where COM1-COM4 sit. The chip model and the
// serial driver above it both speak in these names, and so do their tests.
#pragma once

#include <cstdint>

namespace platform::uart {

// Register offsets. With LCR's DLAB bit set, offsets 0 and 1 reach the divisor latch.
inline constexpr std::uint16_t kRbr = 0, kThr = 0, kDll = 0;
inline constexpr std::uint16_t kIer = 1, kDlm = 1;
inline constexpr std::uint16_t kIir = 2, kFcr = 2;
inline constexpr std::uint16_t kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7;

// IER: which causes may interrupt. Bits 4-7 always read 0.
inline constexpr std::uint8_t kIerRxData = 0x01, kIerThrEmpty = 0x02, kIerLineStatus = 0x04, kIerModemStatus = 0x08;
inline constexpr std::uint8_t kIerAll = 0x0F;
inline constexpr std::uint8_t kIerUnused = 0xF0;

// IIR: bit 0 clear means a cause is pending; bits 1-3 name the highest one.
inline constexpr std::uint8_t kIirNoInterrupt = 0x01;
inline constexpr std::uint8_t kIirCauseMask = 0x0E;
inline constexpr std::uint8_t kIirModemStatus = 0x00, kIirThrEmpty = 0x02, kIirRxData = 0x04, kIirLineStatus = 0x06;
inline constexpr std::uint8_t kIirRxTimeout = 0x0C;  // 16550 only: bytes below the trigger level, line quiet
// Without bit 3 the time-out reads as received data, which is how it is served.
inline constexpr std::uint8_t kIirBasicCauseMask = 0x06;
inline constexpr std::uint8_t kIirUnused = 0x30;  // always 0 on a real chip
// Bits 6-7: 11 a working FIFO (16550A), 10 a FIFO that is on but unusable (16550), 00 none.
inline constexpr std::uint8_t kIirFifoMask = 0xC0, kIirFifoWorking = 0xC0, kIirFifoUnusable = 0x80;

// FCR (write only).
inline constexpr std::uint8_t kFcrEnable = 0x01, kFcrClearRx = 0x02, kFcrClearTx = 0x04;
inline constexpr std::uint8_t kFcrTriggerMask = 0xC0;
inline constexpr std::uint8_t kFcrTrigger1 = 0x00, kFcrTrigger4 = 0x40, kFcrTrigger8 = 0x80, kFcrTrigger14 = 0xC0;

// LCR.
inline constexpr std::uint8_t kLcrWordLengthMask = 0x03;  // data bits - 5
inline constexpr std::uint8_t kLcrTwoStopBits = 0x04;
inline constexpr std::uint8_t kLcrParityMask = 0x38;  // enable, even, stick
inline constexpr int kLcrParityShift = 3;
inline constexpr std::uint8_t kLcrBreak = 0x40, kLcrDlab = 0x80;

// MCR. OUT2 gates the chip's interrupt onto the bus; LOOP ties the outputs to the inputs.
inline constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;
inline constexpr std::uint8_t kMcrUsed = 0x1F;
inline constexpr std::uint8_t kMcrUnused = 0xE0;

// LSR.
inline constexpr std::uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrParity = 0x04, kLsrFraming = 0x08,
                              kLsrBreak = 0x10, kLsrThrEmpty = 0x20, kLsrTxEmpty = 0x40, kLsrFifoError = 0x80;
inline constexpr std::uint8_t kLsrLineErrors = kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak;
// The conditions a received character itself carries (overrun belongs to the chip).
inline constexpr std::uint8_t kLsrCharErrors = kLsrParity | kLsrFraming | kLsrBreak;

// MSR: bits 0-3 record changes since the last read, bits 4-7 are the lines now.
inline constexpr std::uint8_t kMsrDeltaCts = 0x01, kMsrDeltaDsr = 0x02, kMsrRingEnded = 0x04, kMsrDeltaDcd = 0x08;
inline constexpr std::uint8_t kMsrDeltas = 0x0F;
inline constexpr std::uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

// The divisor latch divides this rate: divisor 1 is 115200 bit/s.
inline constexpr std::int32_t kMaxBaud = 115200;

// COM1-COM4 as a PC places them (index 0 is COM1).
inline constexpr int kStandardComPorts = 4;
inline constexpr std::uint16_t kComBase[kStandardComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr int kComIrq[kStandardComPorts] = {4, 3, 4, 3};

}  // namespace platform::uart
