// The host-descriptor half shared by the device, exec and tcp lines: a non-blocking
// descriptor with a receive queue (bytes wait here until the UART has room) and a send
// queue written out in batches. When the descriptor fails the line is lost: queued
// received bytes are still delivered, bytes sent afterwards vanish, as on a cut cable.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "platform/line/line_backend.h"

namespace platform {

class FdLine : public LineBackend {
 public:
  ~FdLine() override;
  void Send(std::uint8_t byte) override;
  std::size_t SendRun(const std::uint8_t* data, std::size_t n) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t max) override;
  bool CanSend() const override;
  bool FarSideObeysRts() const override { return true; }
  bool Poll() override;
  int WakeFd() const override { return fd_; }
  // DTR rising while the line is lost brings it back (Relink).
  void SetControl(bool dtr, bool rts) override;
  // A far side that is either there or not: CTS, DSR and carrier while the link is up.
  ModemLines Lines() const override;
  bool AnswersWhileSent() const override { return false; }  // bytes and lines move in Poll

 protected:
  void Adopt(int fd);  // takes ownership, makes it non-blocking, wakes idle waits
  void CloseFd();
  bool Open() const { return fd_ >= 0; }
  // Open, or still holding bytes that arrived before the line was lost.
  bool LinkUp() const { return fd_ >= 0 || in_pos_ < in_len_; }
  virtual ssize_t WriteFd(const std::uint8_t* data, std::size_t size);
  // The received bytes waiting, for a line that decodes them itself.
  const std::uint8_t* Waiting(std::size_t& size) const {
    size = in_len_ - in_pos_;
    return in_.data() + in_pos_;
  }
  void Consume(std::size_t n);
  // The descriptor failed (end of file, I/O error): after CloseFd.
  virtual void Lost() {}
  // Opens the line again (start the command, connect, reopen the device).
  virtual void Relink() {}

  int fd_ = -1;

 private:
  class Now {
   public:
    std::int64_t Ms();

   private:
    std::int64_t ms_ = -1;
  };
  bool Flush(Now& now);
  bool Fill(Now& now);
  void FollowWake();

  std::vector<std::uint8_t> in_;
  std::size_t in_pos_ = 0;  // next byte for the UART
  std::size_t in_len_ = 0;  // end of the bytes read
  std::vector<std::uint8_t> out_;
  std::size_t out_pos_ = 0;
  std::int64_t out_since_ms_ = 0;
  std::size_t out_seen_ = 0;
  int out_looks_ = 0;
  int out_quiet_looks_ = 0;
  bool write_full_ = false;
  std::uint64_t write_full_wait_ = 0;
  int idle_looks_ = 0;
  std::int64_t read_tried_ms_ = -1;
  std::uint64_t read_tried_wait_ = 0;
  bool read_got_ = false;
  bool dtr_ = false;
  bool waking_ = false;  // the descriptor is in the idle waits' set
};

}  // namespace platform
