// A set of byte values that ends the port object's string and block reads.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>

namespace comm {

class DelimiterSet {
 public:
  DelimiterSet() = default;
  DelimiterSet(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) bits_.set(b);
  }
  void Add(std::uint8_t b) { bits_.set(b); }
  void Remove(std::uint8_t b) { bits_.reset(b); }
  bool Contains(std::uint8_t b) const { return bits_.test(b); }
  bool Empty() const { return bits_.none(); }
  // Letters in either case: each value 40h..60h adds the one 20h above it, each value
  // 60h..80h the one 20h below.
  DelimiterSet Widened() const {
    DelimiterSet w = *this;
    for (int v = 0x40; v <= 0x60; ++v)
      if (bits_.test(v)) w.bits_.set(v + 0x20);
    for (int v = 0x60; v <= 0x80; ++v)
      if (bits_.test(v)) w.bits_.set(v - 0x20);
    return w;
  }
  bool operator==(const DelimiterSet&) const = default;

 private:
  std::bitset<256> bits_;
};

}  // namespace comm
