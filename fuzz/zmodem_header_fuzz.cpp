// The Zmodem header search over arbitrary line input, delivered in pieces of varying size.
// fuzz-sources: src/xfer/protocol.cpp src/xfer/dos_path.cpp src/xfer/zmodem_framing.cpp src/xfer/zmodem_protocol.cpp
// src/xfer/zmodem_receiver.cpp src/xfer/zmodem_sender.cpp src/comm/crc.cpp src/comm/comm_error.cpp
// src/comm/tick_timer.cpp src/comm/upper_case.cpp src/platform/dos/dos_file.cpp src/platform/dos/host_clock.cpp
// src/platform/dos/service.cpp src/xfer/partial_record.cpp src/xfer/zmodem_file_info.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz_line.h"
#include "xfer/zmodem_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::FuzzLine line;
  auto z = std::make_unique<xfer::ZmodemFraming>(line);
  if (!z->Allocate()) return 0;
  std::size_t i = 0;
  while (i < size) {
    // Each piece's length comes from the input itself, so splits land everywhere.
    std::size_t piece = 1 + data[i] % 17;
    line.Deliver(data + i, std::min(piece, size - i));
    i += piece;
    const xfer::HeaderResult got = z->CheckForHeader();
    if (got == xfer::HeaderResult::kReceived) {
      if (!z->HeaderComplete()) std::abort();
      z->StartHeader();
    } else if (got == xfer::HeaderResult::kCancelled) {
      z->ResetCancelCount();
    }
  }
  return 0;
}
