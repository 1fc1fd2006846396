// The platform settings file `vorlink.ini` (current directory): which COM ports exist and
// what stands behind each, line-speed emulation, the CD device, and the numbers the
// built-in modem can dial. The file format is described in README.md.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/pc/uart_model.h"

namespace platform::io {

struct ComSetting {
  std::string kind = "none";  // none, modem, device, exec, tcp (or another registered kind)
  std::string args;           // the rest of the line after the kind
  UartVariant uart = UartVariant::k16550A;
  std::uint16_t base = 0;     // I/O address
  int irq = 0;                // 0..15
};

// Where a dialled number leads.
struct DialTarget {
  std::string host;
  int port = 23;
  bool telnet = true;  // telnet protocol on the connection, else raw bytes
};

struct PlatformSettings {
  std::array<ComSetting, 4> com;
  bool pacing = false;
  std::string cd_device;
  std::map<std::string, DialTarget> numbers;  // dialled digits -> target
};

// COM1 the built-in modem, COM2-COM4 absent, no pacing.
PlatformSettings DefaultSettings();

// Parses settings text over the defaults. A malformed line makes it fail with a message
// that names the line ("vorlink.ini, line 3: ..."); `out` is then left unchanged.
bool ParseSettings(std::string_view text, PlatformSettings& out, std::string& error,
                   std::string_view source_name = "vorlink.ini");

// Reads the file (absent: the defaults, and true).
bool LoadSettingsFile(const std::string& path, PlatformSettings& out, std::string& error);

// The digits of a dialled number as the number map keys them (everything else dropped).
std::string DialDigits(std::string_view dialled);

}  // namespace platform::io
