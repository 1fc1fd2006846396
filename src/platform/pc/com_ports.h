// The machine behind the I/O-port bus: the COM ports with their UART models and line
// backends, the two interrupt controllers, and the BIOS serial table. Start-up installs it
// from the settings file before the screen is taken over; tests install it from a string
// and may put an in-process backend (a scripted far side) behind a port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/line/io_settings.h"
#include "platform/line/line_backend.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/uart_model.h"

namespace platform::io {

// Builds the ports the settings name (a backend per present port, a UART at its address
// wired to its IRQ, the BIOS table listing exactly those ports). Replaces what was
// installed. On failure nothing is installed and `error` says which port and why.
bool Install(const PlatformSettings& settings, std::string& error);
// Reads ./vorlink.ini (or the defaults) and installs it.
bool InstallFromFile(std::string& error, const std::string& path = "vorlink.ini");

// Puts `backend` behind COM index (0..3), creating the port if it had none (base and irq 0
// keep the port's setting or its default). The UART is reset. Returns the backend, owned
// by the machine until the port is replaced or Shutdown().
LineBackend* AttachBackend(int com_index, std::unique_ptr<LineBackend> backend,
                           UartVariant variant = UartVariant::k16550A, std::uint16_t base = 0, int irq = 0);
// Removes the port: no UART answers and the BIOS table drops it.
void DetachPort(int com_index);

// The UART model at COM index, or nullptr when the port does not exist.
UartModel* ComUart(int com_index);
LineBackend* ComBackend(int com_index);

// Line-speed emulation for every port.
void SetPacing(bool on);

// The interrupt controllers (20h/21h and A0h/A1h), for tests that look at masks.
Pic8259& MasterPic();
Pic8259& SlavePic();

// The model byte and system-configuration answer (tests of other machines).
struct SystemConfigTable {
  std::uint8_t Model = 0xFC;
  std::uint8_t Submodel = 0x01;
  std::uint8_t Revision = 0x00;
  std::uint8_t Feature = 0x70;  // second 8259, real-time clock, keyboard intercept
};
void SetMachine(std::uint8_t model_byte, bool has_config_call, const SystemConfigTable& table = {});
bool SystemConfigCall(SystemConfigTable& table);

}  // namespace platform::io
