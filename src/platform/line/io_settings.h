// The platform settings file `vorlink.ini` (current directory): which COM ports exist and
// what stands behind each, line-speed emulation, the CD device, and the numbers the
// built-in modem can dial. The file format is described in README.md.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/uart_variant.h"

namespace platform::io {

struct ComSetting {
  std::string Kind = "none";  // none, modem, device, exec, tcp (or another registered kind)
  std::string Args;           // the rest of the line after the kind
  UartVariant Uart = UartVariant::k16550A;
  std::uint16_t Base = 0;  // I/O address
  int Irq = 0;             // 0..15
};

// How a call speaks to the far side.
enum class Link {
  kTelnet,  // the telnet protocol from the start
  kRaw,     // bytes as they are, never switched
  kDetect,  // raw, switched to telnet when the far side's first bytes are a telnet command
  kSsh,     // the system's ssh client on a pty
};

// How the terminal reads what a BBS sends: the program's own emulator, exactly as it has
// always been, or the conventions today's BBS software expects.
enum class Emulation : std::uint8_t { kVorlink, kAnsiBbs };

// "vorlink", "ansi-bbs".
std::string_view EmulationName(Emulation e);
// Either name, in any case; false for anything else.
bool ParseEmulation(std::string_view text, Emulation& out);

// Where a dialled number leads.
struct DialTarget {
  std::string Host;
  int Port = 23;  // for ssh, 0 leaves the port to ssh (its configuration, else 22)
  io::Link Link = io::Link::kTelnet;
  std::string User;  // ssh: the account (empty: ssh's own choice)
};

struct PlatformSettings {
  std::array<ComSetting, 4> Com;
  bool Pacing = false;
  std::string CdDevice;
  io::Emulation Emulation = io::Emulation::kVorlink;
  std::map<std::string, DialTarget> Numbers;  // dialled digits -> target
  std::vector<std::string> SshOptions;        // added to every ssh call
  // Dialled digits -> the profile its `number` line names, over `Emulation`.
  std::map<std::string, io::Emulation> NumberEmulations;
};

// COM1 the built-in modem, COM2-COM4 absent, no pacing.
PlatformSettings DefaultSettings();

// Parses settings text over the defaults. A malformed line makes it fail with a message
// that names the line ("vorlink.ini, line 3: ..."); `out` is then left unchanged.
bool ParseSettings(std::string_view text, PlatformSettings& out, std::string& error,
                   std::string_view source_name = "vorlink.ini");

// Reads the file (absent: the defaults, and true).
bool LoadSettingsFile(const std::string& path, PlatformSettings& out, std::string& error);

// The settings last installed (the ports, the number map of the built-in modem, the CD
// device): the defaults until the machine installs others. They live here rather than with
// the machine so that a line backend and the CD device can read them.
const PlatformSettings& CurrentSettings();
// The machine keeps what it installs here (and the defaults again when it is shut down).
void SetCurrentSettings(const PlatformSettings& settings);
// Changes one number of the installed map (nothing: the number goes), as the settings file
// was changed; the next dial uses it.
void SetCurrentNumber(const std::string& digits, const std::optional<DialTarget>& target);

// The digits of a dialled number as the number map keys them (everything else dropped).
std::string DialDigits(std::string_view dialled);

// "host", "host:port", "[v6 address]:port" or a bare v6 address. The host may hold letters,
// digits, '.', '-', '_' and (for v6) ':', and never starts with '-', so that it can be handed
// to another program as an argument without being taken for an option.
bool ParseHostPort(std::string_view text, int default_port, std::string& host, int& port);
// An ssh account name: letters, digits, '.', '_' and '-', not starting with '-'.
bool ValidUser(std::string_view user);
// An address as written in a dial string or the directory: a host with an optional port,
// optionally after "telnet://" or "ssh://[user@]". Without a prefix the call speaks telnet
// on port 23 and is detected elsewhere.
bool ParseCallAddress(std::string_view text, DialTarget& out);
// The same written back ("ssh://guest@bbs.example.org:2222", "bbs.example.org:2323").
std::string FormatCallAddress(const DialTarget& target);

// Sets the number line for `digits` in the settings file at `path`: the line that maps those
// digits is replaced (or, without a target, removed), else one is added at the end, with
// `comment` after it. The rest of the file stays as it was; the file is replaced whole, so
// a failure leaves the old one. False with a message when it cannot be written.
// The comment of the number line for `digits` in the settings file (empty when it has none),
// or nothing when the file has no such line.
std::optional<std::string> NumberLineComment(const std::string& path, const std::string& digits);
bool SetNumberLine(const std::string& path, const std::string& digits, const std::optional<DialTarget>& target,
                   const std::string& comment, std::string& error);

}  // namespace platform::io
