// Build step: writes the self-check value into a freshly linked executable.
//   selfcheck_stamp FILE
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/self_check.h"

// Reads the whole executable into memory, locates its stamp block, then overwrites that block with
// a CRC and the image length and writes everything back to the same path.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: selfcheck_stamp EXECUTABLE\n");
    return 2;
  }
  std::vector<std::uint8_t> image;
  {
    // The inner scope closes the input before the same path is reopened with truncation.
    std::ifstream in(argv[1], std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto at = app::FindStamp(image);
  if (!at) {
    std::fprintf(stderr, "selfcheck_stamp: %s has no single stamp block\n", argv[1]);
    return 1;
  }
  std::uint32_t crc = app::StampCrc(image, *at);
  std::uint32_t length = static_cast<std::uint32_t>(image.size());
  // Low byte first, CRC at offsets 0 to 3 and length at 4 to 7: a length of 0x00012345 is stored
  // as 45 23 01 00.
  for (int i = 0; i < 4; ++i) {
    image[*at + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    image[*at + 4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return out ? 0 : 1;
}
