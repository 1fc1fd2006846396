// Remote input of the Ymodem receiver: the header reader on raw bytes, then the whole
// batch receiver (start-character scan, block collector, header check, data blocks) on the
// same bytes as the line, under the virtual clock so that its time-outs pass at once.
// fuzz-sources: src/xfer/protocol.cpp src/xfer/dos_path.cpp src/xfer/xmodem_protocol.cpp src/xfer/ymodem_protocol.cpp
// src/comm/crc.cpp src/comm/comm_error.cpp src/comm/tick_timer.cpp src/comm/upper_case.cpp
// src/platform/dos/dos_file.cpp src/platform/dos/host_clock.cpp src/platform/dos/service.cpp
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "comm/comm_error.h"
#include "platform/dos/host_clock.h"
#include "xfer/transfer_port.h"
#include "xfer/ymodem_protocol.h"

namespace {

// A line that delivers the fuzz bytes and swallows whatever the engine sends.
class FuzzLine : public xfer::TransferPort {
 public:
  FuzzLine(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool CharReady() override { return at_ < size_; }
  void GetChar(std::uint8_t& c) override {
    CommError = 0;
    if (at_ >= size_) {
      c = 0xFF;
      CommError = comm::kErrNothingWaiting;
      return;
    }
    c = data_[at_++];
  }
  void PutChar(std::uint8_t) override { CommError = 0; }
  void PutString(std::string_view) override { CommError = 0; }
  void PutBlock(const std::uint8_t*, std::size_t length, std::size_t& sent) override {
    CommError = 0;
    sent = length;
  }
  void SendBreak() override {}
  void FlushInBuffer() override {}  // keep the input: the fuzzer decides what arrives
  void FlushOutBuffer() override {}
  std::uint16_t InBuffUsed() override { return static_cast<std::uint16_t>(std::min<std::size_t>(size_ - at_, 65535)); }
  std::uint16_t OutBuffUsed() override { return 0; }
  std::uint16_t OutBuffFree() override { return 4096; }
  std::uint16_t OutBuffSize() override { return 4096; }
  void DrainTx(std::uint16_t) override {}
  void SetRts(bool) override {}
  bool RtsRaised() override { return true; }
  void GotError(std::uint16_t code) override { CommError = strip_ ? comm::BaseCode(code) : code; }
  void SetStripErrorClass(bool on) override { strip_ = on; }
  bool CheckAbort() override { return false; }
  std::int32_t Baud() override { return 38400; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool strip_ = false;
};

const std::filesystem::path& WorkDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / "vorl-ymodem-fuzz";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::HostClock::UseVirtual(true);

  std::size_t n = std::min<std::size_t>(size, 1024);
  xfer::YmodemHeader h = xfer::ReadYmodemHeader(data, n);
  std::string stored = xfer::SafeReceiveName(WorkDir().string(), h.Name);
  // Whatever the remote names, the file stays directly inside the download directory.
  if (std::filesystem::path(stored).parent_path() != WorkDir()) __builtin_trap();
  std::string base = std::filesystem::path(stored).filename().string();
  if (base.empty() || base == "." || base == "..") __builtin_trap();

  for (bool streaming : {false, true}) {
    FuzzLine line(data, size);
    auto rx = xfer::YmodemProtocol::Create(line, true, streaming);
    rx->SetDestDir(WorkDir().string());
    CommError = 0;
    rx->PrepareReceive();
    // Each step moves the clock on, so that every wait of the batch runs out quickly.
    for (int i = 0; i < 100000 && rx->ReceiveStep() != xfer::kStepFinished; ++i) platform::HostClock::AdvanceMs(20);
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(WorkDir(), ec))
    std::filesystem::remove(entry.path(), ec);
  return 0;
}
