// The Zmodem data subpacket reader over arbitrary input: CRC-16 or CRC-32, the length
// limit and the size of the line's blocks chosen by the first byte, subpackets read one
// after another until the input is used up.
// fuzz-sources: src/xfer/protocol.cpp src/xfer/dos_path.cpp src/xfer/zmodem_framing.cpp src/xfer/zmodem_protocol.cpp
// src/xfer/zmodem_receiver.cpp src/xfer/zmodem_sender.cpp src/comm/crc.cpp src/comm/comm_error.cpp
// src/comm/tick_timer.cpp src/comm/upper_case.cpp src/platform/dos/dos_file.cpp src/platform/dos/host_clock.cpp
// src/platform/dos/service.cpp src/xfer/partial_record.cpp src/xfer/zmodem_file_info.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_line.h"
#include "xfer/zmodem_framing.h"

namespace {

// What the reader made of the input, call by call.
std::string ReadAll(const uint8_t* data, size_t size, std::size_t block) {
  fuzzsupport::FuzzLine line(block);
  auto z = std::make_unique<xfer::ZmodemFraming>(line);
  if (!z->Allocate()) std::abort();
  z->UseCrc32 = (data[0] & 1) != 0;
  std::uint16_t block_len = 1024;
  if (data[0] & 2) block_len = 256;
  line.Deliver(data + 1, size - 1);
  std::string trace;
  for (int guard = 0; guard < 100000 && line.CharReady(); ++guard) {
    z->StartSubpacket();
    const xfer::SubpacketResult got = z->ReadDataSubpacket(block_len);
    if (z->DataCount() > block_len) std::abort();
    trace += std::to_string(static_cast<int>(got)) + ":" + std::to_string(CommError) + ":" +
             std::to_string(line.InBuffUsed()) + ":" +
             std::string(z->DataBuffer.get(), z->DataBuffer.get() + z->DataCount()) + " ";
    if (got == xfer::SubpacketResult::kCancelled) z->ResetCancelCount();
  }
  return trace;
}

}  // namespace

// The reader in place over the line's blocks must do exactly what it does byte by byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytewise = ReadAll(data, size, 0);
  if (ReadAll(data, size, 1 + (data[0] >> 2)) != bytewise) std::abort();
  return 0;
}
