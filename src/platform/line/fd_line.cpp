#include "platform/line/fd_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"

namespace platform {
namespace {

constexpr std::size_t kSendLimit = 64 * 1024;  // beyond this the transmitter waits
constexpr std::size_t kSendBatch = 4096;
// Looks at a descriptor within one millisecond before it is tried anyway.
constexpr int kLooks = 64;
// Looks without a new byte after which a pause in sending counts as the end of a burst.
constexpr int kQuietLooks = 16;
constexpr std::size_t kReceiveLow = 4096;  // read more when fewer bytes wait
constexpr std::size_t kReadChunk = 16384;

}  // namespace

FdLine::~FdLine() { CloseFd(); }

std::int64_t FdLine::Now::Ms() {
  if (ms_ < 0) ms_ = HostClock::MonotonicMs();
  return ms_;
}

void FdLine::Adopt(int fd) {
  CloseFd();
  fd_ = fd;
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  read_tried_ms_ = -1;
  read_got_ = false;
  waking_ = false;
  FollowWake();
}

void FdLine::FollowWake() {
  // The descriptor wakes idle waits only while its bytes would be read: with the receive
  // queue full (a paced UART takes them slowly) a readable descriptor would end every
  // idle wait at once and the program would spin.
  const bool want = fd_ >= 0 && in_len_ - in_pos_ < kReceiveLow;
  if (want == waking_) return;
  waking_ = want;
  if (want) {
    AddWakeFd(fd_);
  } else {
    RemoveWakeFd(fd_);
  }
}

void FdLine::CloseFd() {
  if (fd_ < 0) return;
  if (waking_) RemoveWakeFd(fd_);
  waking_ = false;
  ::close(fd_);
  fd_ = -1;
  out_.clear();
  out_pos_ = 0;
  out_seen_ = 0;
  write_full_ = false;
}

void FdLine::Send(std::uint8_t byte) {
  if (fd_ < 0) return;  // nobody on the line
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  }
  out_.push_back(byte);
}

std::size_t FdLine::SendRun(const std::uint8_t* data, std::size_t n) {
  if (fd_ < 0) return n;  // nobody on the line: every byte goes, and vanishes
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  }
  // Up to the queue's limit, where CanSend would have stopped the byte path.
  const std::size_t pending = out_.size() - out_pos_;
  const std::size_t k = pending >= kSendLimit ? 0 : std::min(n, kSendLimit - pending);
  out_.insert(out_.end(), data, data + k);
  return k;
}

std::size_t FdLine::Read(std::uint8_t* buffer, std::size_t max) {
  const std::size_t n = std::min(max, in_len_ - in_pos_);
  std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(in_pos_), n, buffer);
  Consume(n);
  return n;
}

void FdLine::Consume(std::size_t n) {
  in_pos_ += std::min(n, in_len_ - in_pos_);
  if (in_pos_ == in_len_) in_pos_ = in_len_ = 0;
  if (!waking_) FollowWake();
}

bool FdLine::CanSend() const { return fd_ < 0 || out_.size() - out_pos_ < kSendLimit; }

ssize_t FdLine::WriteFd(const std::uint8_t* data, std::size_t size) { return ::write(fd_, data, size); }

bool FdLine::Flush(Now& now) {
  const std::size_t pending = out_.size() - out_pos_;
  if (fd_ < 0 || pending == 0) return false;
  // Bytes go out in batches: a full batch, or as soon as the sender pauses (nothing added
  // for a few looks: a sender queues a block's last bytes one at a time, with service
  // points between them), or once a millisecond while it keeps adding. Held-back bytes
  // count as work, so the program does not go idle on them.
  const bool grew = pending > out_seen_;
  out_seen_ = pending;
  out_quiet_looks_ = grew ? 0 : out_quiet_looks_ + 1;
  if (pending < kSendBatch && out_quiet_looks_ < kQuietLooks && !write_full_) {
    if (++out_looks_ < kLooks) return true;
    out_looks_ = 0;
    if (now.Ms() == out_since_ms_) return true;
  }
  // After the host side said it was full: again after an idle wait, or a millisecond later.
  if (write_full_ && IdleWaitCount() == write_full_wait_) {
    if (++out_looks_ < kLooks) return false;
    out_looks_ = 0;
    if (now.Ms() == out_since_ms_ && !HostClock::IsVirtual()) return false;
  }
  const ssize_t n = WriteFd(out_.data() + out_pos_, pending);
  out_since_ms_ = now.Ms();
  if (n > 0) {
    out_pos_ += static_cast<std::size_t>(n);
    out_seen_ = out_.size() - out_pos_;
    write_full_ = false;
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    write_full_ = true;
    write_full_wait_ = IdleWaitCount();
    // Woken as soon as the far side has taken some; the millisecond is for a descriptor
    // that never says so.
    WakeWhenWritable(fd_);
    WakeWithinMs(1);
    return false;
  }
  CloseFd();
  Lost();
  return true;
}

bool FdLine::Fill(Now& now) {
  if (fd_ < 0 || in_len_ - in_pos_ >= kReceiveLow) return false;
  // While nothing comes, look again after the next idle wait (it ends when the descriptor
  // has input), or a millisecond later while the program is busy, or after a few looks on a
  // clock that is held still.
  const std::uint64_t waits = IdleWaitCount();
  if (!read_got_ && waits == read_tried_wait_) {
    if (++idle_looks_ < kLooks) return false;
    idle_looks_ = 0;
    if (now.Ms() == read_tried_ms_ && !HostClock::IsVirtual()) return false;
  }
  read_tried_ms_ = now.Ms();
  read_tried_wait_ = waits;
  // Read into the free space after the waiting bytes (moved to the front first); the
  // buffer is sized once, not cleared for every read.
  if (in_pos_ > 0) {
    std::copy(in_.begin() + static_cast<std::ptrdiff_t>(in_pos_), in_.begin() + static_cast<std::ptrdiff_t>(in_len_),
              in_.begin());
    in_len_ -= in_pos_;
    in_pos_ = 0;
  }
  if (in_.size() < in_len_ + kReadChunk) in_.resize(in_len_ + kReadChunk);
  const ssize_t n = ::read(fd_, in_.data() + in_len_, kReadChunk);
  if (n > 0) in_len_ += static_cast<std::size_t>(n);
  read_got_ = n > 0;
  if (n > 0) {
    FollowWake();
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  CloseFd();  // end of file, or EIO from a pty whose other side has gone
  Lost();
  return true;
}

void FdLine::SetControl(bool dtr, bool) {
  if (dtr && !dtr_ && !Open()) Relink();
  dtr_ = dtr;
}

ModemLines FdLine::Lines() const {
  ModemLines l;
  l.Cts = l.Dsr = l.Dcd = LinkUp();
  return l;
}

bool FdLine::Poll() {
  Now now;  // the clock is read only by the decisions that need it
  const bool wrote = Flush(now);
  const bool read = Fill(now);
  return wrote || read;
}

}  // namespace platform
