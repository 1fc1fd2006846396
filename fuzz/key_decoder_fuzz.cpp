// Whatever the terminal sends (keys, reports, noise, broken UTF-8): the decoder never
// crashes, and once the lone-Esc pause has passed nothing is left waiting.
// fuzz-sources: src/platform/console/key_decoder.cpp
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/console/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::console::KeyDecoder;
  using platform::console::KeyEvent;
  KeyDecoder d;
  std::vector<KeyEvent> out;
  // Bytes arrive in reads of the sizes the low bits of each 16-byte block's first byte pick.
  std::int64_t now = 0;
  for (std::size_t i = 0; i < size;) {
    const std::size_t n = 1 + data[i] % 16;
    const std::string_view chunk(reinterpret_cast<const char*>(data) + i, n < size - i ? n : size - i);
    d.Feed(chunk, now, out);
    now += data[i] & 0x20 ? KeyDecoder::kEscTimeoutMs : 1;
    d.Tick(now, out);
    i += chunk.size();
  }
  d.Tick(now + KeyDecoder::kEscTimeoutMs, out);
  if (d.Waiting()) std::abort();
  for (const auto& e : out)
    if (e.Kind == KeyEvent::kKey && e.Ch == 0 && e.Scan == 0) std::abort();  // an extended key without a code
  return 0;
}
