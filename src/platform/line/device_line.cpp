// device: a real serial device through termios. Speed and format follow the UART's
// divisor and LCR, DTR and RTS go out through the modem-control ioctls, CTS, DSR, DCD and
// RI come back from them. A pty has no modem lines: it reads as CTS, DSR and carrier on.
// When the device goes away (a USB adapter pulled out) every line drops; raising DTR again
// tries to open it again.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "platform/line/fd_line.h"
#include "platform/line/marked_input.h"

namespace platform {
namespace {

speed_t SpeedFor(std::uint32_t baud) {
  struct Rate {
    std::uint32_t Baud;
    speed_t Code;
  };
  static constexpr Rate kRates[] = {{50, B50},       {75, B75},        {110, B110},   {134, B134},     {150, B150},
                                    {200, B200},     {300, B300},      {600, B600},   {1200, B1200},   {1800, B1800},
                                    {2400, B2400},   {4800, B4800},    {9600, B9600}, {19200, B19200}, {38400, B38400},
                                    {57600, B57600}, {115200, B115200}};
  // The highest standard rate not above the asked one (a divisor such as 7 gives 16457).
  speed_t code = B50;
  for (const Rate& r : kRates) {
    if (r.Baud <= baud) code = r.Code;
  }
  return code;
}

class DeviceLine : public FdLine {
 public:
  explicit DeviceLine(std::string path) : path_(std::move(path)) {}

  bool OpenDevice(std::string& error) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot open " + path_ + ": " + std::strerror(errno);
      return false;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
      error = path_ + " is not a serial device";
      ::close(fd);
      return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;  // carrier is read through the lines, not obeyed by the kernel
    // Characters with errors and breaks come marked (FFh 00h ...) so the UART can flag them.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP);
    t.c_iflag |= PARMRK;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    Adopt(fd);
    ApplyLine();
    ApplyControl();
    ReadLines();
    return true;
  }

  void SetLine(const LineSettings& s) override {
    line_ = s;
    ApplyLine();
  }

  void SetControl(bool dtr, bool rts) override {
    out_dtr_ = dtr;
    out_rts_ = rts;
    FdLine::SetControl(dtr, rts);
    ApplyControl();
  }

  // Without pacing the chip's break (one character time) can end at once; the line keeps
  // it for at least a character time at the current speed (and a millisecond).
  void SetBreak(bool on) override {
    if (!Open()) return;
    if (on) {
      ::ioctl(fd_, TIOCSBRK);
      const std::int64_t char_ms = 10000 / static_cast<std::int64_t>(line_.Baud ? line_.Baud : 1) + 1;
      break_until_ms_ = HostClock::MonotonicMs() + char_ms;
      break_on_ = true;
      clear_pending_ = false;
    } else if (break_on_) {
      clear_pending_ = true;
      EndBreakWhenDue();
    }
  }

  ModemLines Lines() const override {
    if (!LinkUp()) return {};
    return lines_;
  }

  std::size_t Read(std::uint8_t* buffer, std::size_t max) override {
    std::uint8_t errors[64];
    std::size_t total = 0;
    while (total < max) {
      const std::size_t n = ReadWithErrors(buffer + total, errors, std::min<std::size_t>(max - total, 64));
      if (n == 0) break;
      total += n;
    }
    return total;
  }

  std::size_t ReadWithErrors(std::uint8_t* buffer, std::uint8_t* errors, std::size_t max) override {
    std::size_t size = 0;
    const std::uint8_t* waiting = Waiting(size);
    std::size_t produced = 0;
    Consume(DecodeMarkedInput(waiting, size, line_.Parity != 'N', !Open(), buffer, errors, max, produced));
    return produced;
  }

 protected:
  void Relink() override {
    std::string ignored;
    OpenDevice(ignored);
  }

  bool Poll() override {
    const bool did = FdLine::Poll();
    EndBreakWhenDue();
    const std::int64_t now = HostClock::MonotonicMs();
    if (Open() && now - lines_read_ms_ >= 2) ReadLines();
    return did;
  }

 private:
  void EndBreakWhenDue() {
    if (!clear_pending_) return;
    if (Open() && HostClock::MonotonicMs() < break_until_ms_) {
      WakeWithinMs(1);
      return;
    }
    if (Open()) ::ioctl(fd_, TIOCCBRK);
    break_on_ = clear_pending_ = false;
  }

  void ApplyLine() {
    if (!Open()) return;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return;
    const speed_t speed = SpeedFor(line_.Baud);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
    static constexpr tcflag_t kSize[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSize[(line_.DataBits - 5) & 3];
    if (line_.StopBits == 2) t.c_cflag |= CSTOPB;
    if (line_.Parity == 'N') {
      t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    } else {
      t.c_iflag |= INPCK;
    }
    switch (line_.Parity) {
      case 'O': t.c_cflag |= PARENB | PARODD; break;
      case 'E': t.c_cflag |= PARENB; break;
      case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case 'S': t.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
    ::tcsetattr(fd_, TCSANOW, &t);
  }

  void ApplyControl() {
    if (!Open()) return;
    int bits = TIOCM_DTR;
    ::ioctl(fd_, out_dtr_ ? TIOCMBIS : TIOCMBIC, &bits);
    bits = TIOCM_RTS;
    ::ioctl(fd_, out_rts_ ? TIOCMBIS : TIOCMBIC, &bits);
  }

  void ReadLines() {
    lines_read_ms_ = HostClock::MonotonicMs();
    int status = 0;
    if (::ioctl(fd_, TIOCMGET, &status) != 0) {
      // No modem lines (a pty): the far side looks ready and connected.
      lines_ = {true, true, false, true};
      return;
    }
    lines_.Cts = (status & TIOCM_CTS) != 0;
    lines_.Dsr = (status & TIOCM_DSR) != 0;
    lines_.Ri = (status & TIOCM_RI) != 0;
    lines_.Dcd = (status & TIOCM_CD) != 0;
  }

  std::string path_;
  LineSettings line_;
  bool out_dtr_ = false, out_rts_ = false;
  ModemLines lines_;
  std::int64_t lines_read_ms_ = 0;
  bool break_on_ = false, clear_pending_ = false;
  std::int64_t break_until_ms_ = 0;
};

}  // namespace

// args: the device path.
std::unique_ptr<LineBackend> MakeDeviceLine(const std::string& args, std::string& error) {
  std::string path = args;
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
  if (path.empty()) {
    error = "device needs a path";
    return nullptr;
  }
  auto line = std::make_unique<DeviceLine>(path);
  if (!line->OpenDevice(error)) return nullptr;
  return line;
}

}  // namespace platform
