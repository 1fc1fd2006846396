// Remote text through the doorway pass-through: nothing that could reprogram the user's
// terminal gets out (no OSC, DCS, APC, PM or SOS opener, no escape other than CSI and the
// five plain ones), and cutting the input anywhere gives the same output.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console/doorway_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  platform::console::DoorwayFilter whole;
  const std::string out = whole.Filter(in);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') continue;
    if (i + 1 >= out.size()) std::abort();  // a dangling ESC would join the next text
    const char n = out[i + 1];
    if (n != '[' && n != '7' && n != '8' && n != 'D' && n != 'E' && n != 'M') std::abort();
  }
  const std::size_t cut = data[0] % (in.size() + 1);
  platform::console::DoorwayFilter split;
  std::string pieces = split.Filter(in.substr(0, cut));
  pieces += split.Filter(in.substr(cut));  // (a separate statement: the order matters)
  if (pieces != out) std::abort();
  return 0;
}
