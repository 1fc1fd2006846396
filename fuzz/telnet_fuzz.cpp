// Bytes from a telnet server into the client: never more data out than came in, answers
// bounded by what was asked, whatever the stream holds.
// fuzz-sources: src/platform/line/telnet_client.cpp
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/line/telnet_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TelnetClient t;
  std::string opening, out, to_net;
  t.Start(opening);
  // The first byte splits the stream in two reads, so that state carries across a read.
  const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  t.Receive(data, cut, out, to_net);
  t.Receive(data + cut, size - cut, out, to_net);
  if (out.size() > size) std::abort();
  if (to_net.size() > 3 * size + 16 * (size / 3 + 1)) std::abort();
  std::string encoded;
  for (size_t i = 0; i < size; ++i) t.Encode(data[i], encoded);
  if (encoded.size() > 2 * size) std::abort();
  return 0;
}
