#include "cdaudio/cd_audio.h"

#include <array>
#include <cstdlib>
#include <string>

#include "platform/cd/cd_device.h"

namespace cdaudio {
namespace {

struct State {
  std::string DeviceName;  // CdDeviceName, up to 8 characters
  std::uint16_t Handle = 0;
  std::uint8_t Drive = 0;
  // One block for every device request and control block.
  std::array<std::uint8_t, 32> Request{};
  bool CloseArranged = false;
};

State& S() {
  static State s;
  return s;
}

void ClearRequest() { S().Request.fill(0); }

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Sends the request area to the drive's driver; true when the status word's error bit
// stays clear.
bool SendDeviceRequest() {
  platform::cd::CdExtension* ext = platform::cd::Extension();
  if (ext == nullptr) return false;
  ext->SendDeviceRequest(S().Drive, S().Request.data());
  return (S().Request[4] & 0x80) == 0;
}

// IOCTL input of a control block built in the request area.
bool IoctlInput(int length) {
  platform::cd::CdExtension* ext = platform::cd::Extension();
  if (ext == nullptr) return false;
  return ext->IoctlInput(S().Handle, S().Request.data(), length);
}

}  // namespace

void InitCdAudio() {
  State& s = S();
  DoneCdAudio();
  s.DeviceName.clear();
  s.Drive = 0;
  platform::cd::CdExtension* ext = platform::cd::Extension();
  platform::cd::DeviceHeader header{};
  if (ext == nullptr || !ext->FirstDeviceHeader(header)) return;
  // The first character always counts; the name ends at the first space after it.
  s.DeviceName.push_back(static_cast<char>(header[10]));
  for (int i = 11; i < 18 && header[i] != ' '; ++i) s.DeviceName.push_back(static_cast<char>(header[i]));
  int handle = ext->Open(s.DeviceName);
  s.Handle = static_cast<std::uint16_t>(handle > 0 ? handle : 0);
  if (s.Handle == 0) return;
  int count = 0, first = 0;
  ext->DriveInfo(count, first);
  s.Drive = static_cast<std::uint8_t>(first);
  if (!s.CloseArranged) {
    s.CloseArranged = true;
    std::atexit(DoneCdAudio);
  }
}

void DoneCdAudio() {
  State& s = S();
  if (s.Handle == 0) return;
  if (platform::cd::CdExtension* ext = platform::cd::Extension()) ext->Close(s.Handle);
  s.Handle = 0;
}

bool CdStop() {
  if (S().Handle == 0) return false;
  ClearRequest();
  S().Request[0] = 13;
  S().Request[2] = 0x85;
  return SendDeviceRequest();
}

bool CdPlay(std::uint8_t track, std::uint32_t sectors) {
  if (S().Handle == 0) return false;
  std::uint32_t start = CdTrackStart(track);
  ClearRequest();
  auto& r = S().Request;
  r[0] = 22;
  r[2] = 0x84;
  r[13] = 0;  // HSG addressing
  Put32(&r[14], start);
  Put32(&r[18], sectors);
  return SendDeviceRequest();
}

std::uint32_t CdTrackStart(std::uint8_t track) {
  if (S().Handle == 0) return 0;
  ClearRequest();
  S().Request[0] = 0x0B;
  S().Request[1] = track;
  // A failed read leaves no address worth converting.
  if (!IoctlInput(7)) return 0;
  return RedBookToHsg(Get32(&S().Request[2]));
}

std::uint32_t CdVolumeSize() {
  if (S().Handle == 0) return 0;
  ClearRequest();
  S().Request[0] = 0x08;
  if (!IoctlInput(5)) return 0;
  return Get32(&S().Request[1]);
}

std::uint32_t RedBookToHsg(std::uint32_t red_book) {
  std::uint32_t frame = red_book & 0xFF;
  std::uint32_t second = (red_book >> 8) & 0xFF;
  std::uint32_t minute = (red_book >> 16) & 0xFF;
  return minute * 4500 + second * 75 + frame - 150;
}

std::string_view CdDeviceName() { return S().DeviceName; }
std::uint16_t CdHandle() { return S().Handle; }
std::uint8_t CdDrive() { return S().Drive; }

}  // namespace cdaudio
