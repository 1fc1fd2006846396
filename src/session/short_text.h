// A length-prefixed text of fixed capacity, as the program's records hold them: one length
// byte, then the characters, then unused bytes up to the capacity. The unused bytes keep
// whatever an earlier, longer text left there; readers use only the first `length` bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace session {

template <std::size_t N>
struct ShortText {
  static_assert(N >= 1 && N <= 255);
  static constexpr std::size_t kCapacity = N;

  std::uint8_t Length = 0;
  std::array<char, N> Chars{};

  // A length byte above the capacity (a damaged file) counts as the capacity.
  std::size_t size() const { return std::min<std::size_t>(Length, N); }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return {Chars.data(), size()}; }
  std::string str() const { return std::string(view()); }
  // Longer texts are cut to the capacity; bytes after the new text are left as they were.
  void assign(std::string_view text) {
    std::size_t n = std::min(text.size(), N);
    std::copy_n(text.data(), n, Chars.data());
    Length = static_cast<std::uint8_t>(n);
  }
  ShortText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  bool operator==(std::string_view text) const { return view() == text; }
};

}  // namespace session
