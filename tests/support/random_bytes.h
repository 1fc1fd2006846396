// Reproducible payloads: the same seed gives the same bytes, every value from 0 to 255.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace support {

template <typename Bytes = std::string>
Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out(n, 0);
  for (auto& b : out) b = static_cast<typename Bytes::value_type>(gen());
  return out;
}

}  // namespace support
