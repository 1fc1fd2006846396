// The CD-ROM extension as the audio CD code sees it: the drive list with the first
// drive's device header, the drive count, device requests passed to the drive's driver,
// and the CD device opened as a file with IOCTL input on its handle.
//
// On Linux the extension stands for one CD device (the platform settings' `cd = /dev/...`
// line): its header carries a name made from the device's file name, device requests and
// IOCTL control blocks are translated into the kernel's CD-ROM ioctls. Without a
// configured device there is no extension at all. Tests install a fake.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::cd {

// The device header of a character device driver; bytes 10-17 are its 8-character name.
using DeviceHeader = std::array<std::uint8_t, 18>;

class CdExtension {
 public:
  virtual ~CdExtension() = default;
  // Drive list (interrupt 2Fh 1501h): false when no extension answers (null pointer).
  virtual bool FirstDeviceHeader(DeviceHeader& header) = 0;
  // Drive count and first drive number (interrupt 2Fh 1500h).
  virtual void DriveInfo(int& count, int& first_drive) = 0;
  // Passes a device request header to the drive's driver (interrupt 2Fh 1510h); the
  // driver fills the status word at offset 3.
  virtual void SendDeviceRequest(int drive, std::uint8_t* request) = 0;
  // Opens the device by name for reading; 0 when it cannot be opened.
  virtual int Open(std::string_view name) = 0;
  // IOCTL input from the device (interrupt 21h 4402h); false when DOS reports an error.
  virtual bool IoctlInput(int handle, std::uint8_t* block, int length) = 0;
  virtual void Close(int handle) = 0;
};

// Status word bits a driver sets in a request header.
inline constexpr std::uint16_t kStatusError = 0x8000;
inline constexpr std::uint16_t kStatusDone = 0x0100;

// The extension in use: the installed one, else the host's CD device when one is named
// (SetDevicePath, else the `cd =` line of the installed platform settings), else none.
CdExtension* Extension();
// Tests: replace the extension (nullptr: no extension).
void InstallExtension(std::unique_ptr<CdExtension> extension);
// Tests: back to the host's device (or none when no device is named).
void ClearInstalledExtension();
// Names the host CD device (the settings' `cd =` line); empty for none. Takes effect for
// the next Extension() call unless a test extension is installed.
void SetDevicePath(const std::string& path);
std::string DevicePath();

// The 8-character driver name the host device gets: its file name upper-cased, cut to 8
// and padded with spaces ("/dev/sr0" -> "SR0     ").
std::array<char, 8> DriverNameFor(std::string_view path);

}  // namespace platform::cd
