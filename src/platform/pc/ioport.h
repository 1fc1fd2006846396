// The PC's I/O side: the port bus (inb/outb) with the device models behind it, the CPU
// interrupt flag, the interrupt vector table and the BIOS data words the serial code reads.
// Every port access is a service point: line backends move bytes and pending interrupts
// are delivered to the installed handlers while interrupts are enabled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/uart_model.h"

namespace platform::io {

std::uint8_t inb(std::uint16_t port);
void outb(std::uint16_t port, std::uint8_t value);

// The block drain of a COM port's receiver (UartModel::Drain) at `base`, for a driver that
// would otherwise read RBR and LSR once per byte; nothing taken when the port has none or
// the block path is off (then every byte takes the register path).
DrainResult ReceiveBlock(std::uint16_t base, std::uint8_t* dst, std::size_t max, const std::uint8_t* stops,
                         int stop_count);
// Writes the bytes to the transmitter of the COM port at `base` as one outb per byte to
// THR would (UartModel::WriteThrRun), with one service point for the run; under
// line-speed emulation or with the block path off, it is those outb calls.
void TransmitBlock(std::uint16_t base, const std::uint8_t* src, std::size_t n);
// For the handler of the COM port at `base`, delivered from a service point (so that no
// service point runs between its passes): what its further transmitter interrupts would
// send, one FIFO after another, in one run (UartModel::WriteThrPassing). Returns how many
// bytes went; 0 outside that case, under line-speed emulation or with the block path off.
std::size_t TransmitPassing(std::uint16_t base, const std::uint8_t* src, std::size_t n);
// On by default; off, the machine behaves byte by byte (the two are compared in tests).
void SetBlockPath(bool on);
bool BlockPath();

// The interrupt flag.
void EnableInterrupts();  // a service point: pending interrupts run
void DisableInterrupts();
bool InterruptsEnabled();
// Saves the flag and disables; Restore puts the saved state back (a service point).
std::uint32_t SaveAndDisable();
void Restore(std::uint32_t saved);

// Interrupt vectors: IRQ 0-7 are vectors 08h-0Fh, IRQ 8-15 are 70h-77h.
using InterruptHandler = void (*)();
void SetVector(int vector, InterruptHandler handler);
InterruptHandler GetVector(int vector);
inline constexpr int IrqVector(int irq) { return irq < 8 ? 0x08 + irq : 0x70 + (irq - 8); }

// The BIOS serial port table at 0040:0000 (four words, 0 for a missing port).
std::uint16_t BiosComAddress(int index);  // index 0..3 = COM1..COM4
void SetBiosComAddress(int index, std::uint16_t address);
// The model byte at F000:FFFE (FCh on a PC/AT) and whether the system-configuration call
// (interrupt 15h function C0h) is supported, with its feature byte.
std::uint8_t BiosModelByte();
bool SystemConfig(std::uint8_t& feature_byte);

// Ends every device model and backend (program exit), after the ports have been closed.
void Shutdown();

}  // namespace platform::io
