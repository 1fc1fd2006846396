// Remote text through the doorway pass-through: nothing outside the allow-list reaches the
// user's terminal, and cutting the input anywhere gives the same output.
// fuzz-sources: src/platform/console/cp860.cpp src/platform/console/doorway_filter.cpp
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../tests/support/doorway_allow_list.h"
#include "platform/console/doorway_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  platform::console::DoorwayFilter whole;
  const std::string out = whole.Filter(in);
  if (!testsupport::DoorwayOutputFault(out).empty()) std::abort();
  const std::size_t cut = data[0] % (in.size() + 1);
  platform::console::DoorwayFilter split;
  std::string pieces = split.Filter(in.substr(0, cut));
  pieces += split.Filter(in.substr(cut));  // (a separate statement: the order matters)
  if (pieces != out) std::abort();
  return 0;
}
