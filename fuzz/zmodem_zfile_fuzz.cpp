// The ZFILE subpacket parser: whatever the sender offers, the name stays inside the
// download directory, and the size is a valid non-negative number.
// fuzz-sources: src/xfer/protocol.cpp src/xfer/dos_path.cpp src/xfer/zmodem_framing.cpp src/xfer/zmodem_protocol.cpp
// src/xfer/zmodem_receiver.cpp src/xfer/zmodem_sender.cpp src/comm/crc.cpp src/comm/comm_error.cpp
// src/comm/tick_timer.cpp src/comm/upper_case.cpp src/platform/dos/dos_file.cpp src/platform/dos/host_clock.cpp
// src/platform/dos/service.cpp src/xfer/partial_record.cpp src/xfer/zmodem_file_info.cpp
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_line.h"
#include "xfer/zmodem_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::FuzzLine line;
  auto z = xfer::ZmodemProtocol::Make(line);
  if (!z) return 0;
  const std::string dir = "C:\\DOWN";
  z->SetDestDir(dir);
  // Bytes of an earlier subpacket must never be taken for this one's fields.
  std::memset(z->Framing.DataBuffer.get(), '7', xfer::ZmodemProtocol::kDataBufferSize);
  std::size_t n = std::min(size, xfer::ZmodemProtocol::kDataBufferSize);
  std::memcpy(z->Framing.DataBuffer.get(), data, n);
  z->Framing.SetDataCount(static_cast<std::uint16_t>(n));
  z->ParseFileInfo();
  const std::string& path = z->PathName;
  if (path.compare(0, dir.size() + 1, dir + "\\") != 0) std::abort();
  const std::string name = path.substr(dir.size() + 1);
  if (name.empty() || name == "." || name == "..") std::abort();
  if (name.find_first_of("\\/:") != std::string::npos) std::abort();
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) std::abort();
  if (z->FileSize < 0) std::abort();
  return 0;
}
