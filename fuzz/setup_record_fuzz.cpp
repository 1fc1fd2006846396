// setup.cin as it may come from a damaged or hand-edited file: any 217 bytes decode without
// reading past the record, every text stays within its capacity, and what is decoded
// encodes to a record that decodes the same.
// fuzz-sources: src/platform/console/console.cpp src/platform/console/console_host.cpp src/platform/console/cp860.cpp
// src/platform/console/doorway_filter.cpp src/platform/console/key_decoder.cpp src/platform/console/screen_renderer.cpp
// src/platform/console/terminal_caps.cpp src/platform/dos/dos_file.cpp src/platform/dos/host_clock.cpp
// src/platform/dos/service.cpp src/session/io_error.cpp src/session/setup_record.cpp
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "session/setup_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  session::SetupBytes bytes{};
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  session::SetupRecord r = session::DecodeSetup(bytes);
  if (r.UserName.view().size() > 30 || r.DialPrefix.view().size() > 30 || r.InitString.view().size() > 30 ||
      r.DownloadPath.view().size() > 50 || r.UploadPath.view().size() > 50)
    std::abort();
  session::SetupBytes again = session::EncodeSetup(r);
  if (session::EncodeSetup(session::DecodeSetup(again)) != again) std::abort();
  return 0;
}
