#include "platform/cd/cd_device.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/line/io_settings.h"

namespace platform::cd {
namespace {

std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void SetStatus(std::uint8_t* request, bool ok) {
  std::uint16_t status = ok ? kStatusDone : (kStatusError | kStatusDone | 0x0C);  // 0Ch general failure
  request[3] = static_cast<std::uint8_t>(status);
  request[4] = static_cast<std::uint8_t>(status >> 8);
}

// HSG sector (Red Book address minus the 2-second lead-in) to a Red Book address.
void HsgToMsf(std::uint64_t hsg, std::uint8_t& m, std::uint8_t& s, std::uint8_t& f) {
  std::uint64_t frames = hsg + 150;
  m = static_cast<std::uint8_t>(std::min<std::uint64_t>(frames / 4500, 255));
  s = static_cast<std::uint8_t>(frames / 75 % 60);
  f = static_cast<std::uint8_t>(frames % 75);
}

// One CD device of the host behind the extension's interface.
class LinuxCd : public CdExtension {
 public:
  explicit LinuxCd(std::string path) : path_(std::move(path)), name_(DriverNameFor(path_)) {}
  ~LinuxCd() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool FirstDeviceHeader(DeviceHeader& header) override {
    header.fill(0);
    std::copy(name_.begin(), name_.end(), header.begin() + 10);
    return true;
  }

  void DriveInfo(int& count, int& first_drive) override {
    count = 1;
    first_drive = 3;  // D:
  }

  void SendDeviceRequest(int, std::uint8_t* request) override {
    int fd = Fd();
    bool ok = false;
    if (fd >= 0 && request[2] == 0x85) {
      ok = ::ioctl(fd, CDROMSTOP) == 0;
    } else if (fd >= 0 && request[2] == 0x84 && request[13] == 0) {
      std::uint64_t start = Get32(request + 14);
      std::uint64_t end = start + Get32(request + 18);
      cdrom_msf msf{};
      HsgToMsf(start, msf.cdmsf_min0, msf.cdmsf_sec0, msf.cdmsf_frame0);
      HsgToMsf(end, msf.cdmsf_min1, msf.cdmsf_sec1, msf.cdmsf_frame1);
      ok = ::ioctl(fd, CDROMPLAYMSF, &msf) == 0;
    }
    SetStatus(request, ok);
  }

  int Open(std::string_view name) override {
    std::string_view own(name_.data(), name_.size());
    own = own.substr(0, own.find(' '));
    if (name != own) return 0;
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0 ? kHandle : 0;
  }

  bool IoctlInput(int handle, std::uint8_t* block, int length) override {
    if (handle != kHandle || fd_ < 0 || length < 1) return false;
    if (block[0] == 0x0B && length >= 7) {
      cdrom_tocentry entry{};
      entry.cdte_track = block[1];
      entry.cdte_format = CDROM_MSF;
      if (::ioctl(fd_, CDROMREADTOCENTRY, &entry) != 0) return false;
      block[2] = entry.cdte_addr.msf.frame;
      block[3] = entry.cdte_addr.msf.second;
      block[4] = entry.cdte_addr.msf.minute;
      block[5] = 0;
      block[6] = static_cast<std::uint8_t>((entry.cdte_ctrl << 4) | entry.cdte_adr);
      return true;
    }
    if (block[0] == 0x08 && length >= 5) {
      // The disc's size is where its lead-out begins.
      cdrom_tocentry entry{};
      entry.cdte_track = CDROM_LEADOUT;
      entry.cdte_format = CDROM_LBA;
      if (::ioctl(fd_, CDROMREADTOCENTRY, &entry) != 0) return false;
      Put32(block + 1, static_cast<std::uint32_t>(std::max(entry.cdte_addr.lba, 0)));
      return true;
    }
    return false;
  }

  void Close(int handle) override {
    if (handle == kHandle && fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  static constexpr int kHandle = 5;

  // Requests go to the drive even when the program holds no handle.
  int Fd() {
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd_;
  }

  std::string path_;
  std::array<char, 8> name_;
  int fd_ = -1;
};

struct State {
  std::unique_ptr<CdExtension> Test;
  bool TestInstalled = false;
  std::string Path;
  std::unique_ptr<CdExtension> Host;
  std::string HostPath;
};

State& S() {
  static State s;
  return s;
}

}  // namespace

std::array<char, 8> DriverNameFor(std::string_view path) {
  std::string_view base =
      path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
  std::array<char, 8> name;
  name.fill(' ');
  for (std::size_t i = 0; i < name.size() && i < base.size(); ++i)
    name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
  return name;
}

CdExtension* Extension() {
  State& s = S();
  if (s.TestInstalled) return s.Test.get();
  // A path set here wins; otherwise the `cd =` line of the installed settings.
  std::string path = s.Path.empty() ? io::CurrentSettings().CdDevice : s.Path;
  if (path.empty()) return nullptr;
  if (!s.Host || s.HostPath != path) {
    s.Host = std::make_unique<LinuxCd>(path);
    s.HostPath = path;
  }
  return s.Host.get();
}

void InstallExtension(std::unique_ptr<CdExtension> extension) {
  S().Test = std::move(extension);
  S().TestInstalled = true;
}

void ClearInstalledExtension() {
  S().Test.reset();
  S().TestInstalled = false;
}

void SetDevicePath(const std::string& path) { S().Path = path; }
std::string DevicePath() { return S().Path; }

}  // namespace platform::cd
