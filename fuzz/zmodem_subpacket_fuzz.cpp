// The Zmodem data subpacket reader over arbitrary input: CRC-16 or CRC-32 chosen by the
// first byte, subpackets read one after another until the input is used up.
// fuzz-sources: src/xfer/protocol.cpp src/xfer/dos_path.cpp src/xfer/zmodem_framing.cpp src/xfer/zmodem_protocol.cpp
// src/xfer/zmodem_receiver.cpp src/xfer/zmodem_sender.cpp src/comm/crc.cpp src/comm/comm_error.cpp
// src/comm/tick_timer.cpp src/comm/upper_case.cpp src/platform/dos/dos_file.cpp src/platform/dos/host_clock.cpp
// src/platform/pc/service.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz_line.h"
#include "xfer/zmodem_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzzsupport::FuzzLine line;
  auto z = std::make_unique<xfer::ZmodemFraming>(line);
  if (!z->Allocate()) return 0;
  z->UseCrc32 = (data[0] & 1) != 0;
  std::uint16_t block_len = 1024;
  if (data[0] & 2) block_len = 256;
  line.Deliver(data + 1, size - 1);
  for (int guard = 0; guard < 100000 && line.CharReady(); ++guard) {
    z->DataCount = 0;
    z->DataState = 0;
    const xfer::SubpacketResult got = z->ReadDataSubpacket(block_len);
    if (z->DataCount > block_len) std::abort();
    if (got == xfer::SubpacketResult::kCancelled) z->CanCount = 0;
  }
  return 0;
}
