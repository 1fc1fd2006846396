// Code page 860 text: every text of the program is held in code page 860 bytes.
// Source files are UTF-8, so literals go through the _cp suffix, which converts them
// at compile time:  WriteText("Versão "_cp);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Unicode code points of the bytes 80h..FFh of code page 860.
inline constexpr std::array<char32_t, 128> kCp860High = {
    0xc7,   0xfc,   0xe9,   0xe2,   0xe3,   0xe0,   0xc1,   0xe7,   0xea,   0xca,   0xe8,   0xcd,   0xd4,
    0xec,   0xc3,   0xc2,   0xc9,   0xc0,   0xc8,   0xf4,   0xf5,   0xf2,   0xda,   0xf9,   0xcc,   0xd5,
    0xdc,   0xa2,   0xa3,   0xd9,   0x20a7, 0xd3,   0xe1,   0xed,   0xf3,   0xfa,   0xf1,   0xd1,   0xaa,
    0xba,   0xbf,   0xd2,   0xac,   0xbd,   0xbc,   0xa1,   0xab,   0xbb,   0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514,
    0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c,
    0x2588, 0x2584, 0x258c, 0x2590, 0x2580, 0x3b1,  0xdf,   0x393,  0x3c0,  0x3a3,  0x3c3,  0xb5,   0x3c4,
    0x3a6,  0x398,  0x3a9,  0x3b4,  0x221e, 0x3c6,  0x3b5,  0x2229, 0x2261, 0xb1,   0x2265, 0x2264, 0x2320,
    0x2321, 0xf7,   0x2248, 0xb0,   0x2219, 0xb7,   0x221a, 0x207f, 0xb2,   0x25a0, 0xa0};

// The code page 860 byte of a code point, or -1 when the code page has none.
constexpr int Cp860FromUnicode(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kCp860High.size(); ++i)
    if (kCp860High[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input yields U+FFFD.
constexpr char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// Converts UTF-8 to code page 860; characters outside the code page become '?'.
std::string Utf8ToCp860(std::string_view utf8);
// Converts code page 860 bytes to UTF-8 (control bytes pass through as themselves).
std::string Cp860ToUtf8(std::string_view cp860);
// The UTF-8 of one code page 860 byte, as the screen shows it (control bytes get
// their glyphs: 01h is a smiling face, 10h a right-pointing triangle, and so on).
std::string_view Cp860GlyphUtf8(std::uint8_t byte);

namespace detail {
template <std::size_t N>
struct FixedUtf8 {
  char Data[N]{};
  constexpr FixedUtf8(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) Data[i] = s[i];
  }
  constexpr std::string_view view() const { return {Data, N - 1}; }
};

constexpr std::size_t Cp860Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    DecodeUtf8(s, i);
    ++n;
  }
  return n;
}

template <FixedUtf8 S>
struct Cp860Literal {
  static constexpr std::size_t size = Cp860Length(S.view());
  static constexpr std::array<char, size + 1> bytes = [] {
    std::array<char, size + 1> out{};
    std::string_view s = S.view();
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
      int b = Cp860FromUnicode(DecodeUtf8(s, i));
      if (b < 0) throw "character outside code page 860";  // compile-time error
      out[n++] = static_cast<char>(b);
    }
    return out;
  }();
};
}  // namespace detail

}  // namespace platform

// "Transferência completada"_cp is a std::string_view of code page 860 bytes in static storage.
template <platform::detail::FixedUtf8 S>
constexpr std::string_view operator""_cp() {
  using L = platform::detail::Cp860Literal<S>;
  return std::string_view(L::bytes.data(), L::size);
}
