/*
 * Converts text between UTF-8 and code page 860 in both directions, and keeps a ready-made UTF-8
 * string for the screen glyph of each byte. Both routes out of the code page share one encoder,
 * but only the glyph route replaces control bytes with pictures.
 */
#include "platform/console/cp860.h"

namespace platform {

std::string Utf8ToCp860(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // DecodeUtf8 moves i past at least one byte, so the loop ends even on malformed input, whose
  // U+FFFD becomes '?'.
  for (std::size_t i = 0; i < utf8.size();) {
    int b = Cp860FromUnicode(DecodeUtf8(utf8, i));
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

namespace {
// Three bytes are the limit, enough for code points up to FFFFh, which covers both tables: 20A7h
// gives E2 82 A7.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Glyphs the PC shows for the control bytes 00h..1Fh and 7Fh.
constexpr char32_t kLowGlyphs[32] = {0x20,   0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                     0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                     0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                     0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

struct GlyphTable {
  std::string Glyph[256];
  GlyphTable() {
    for (int b = 0; b < 256; ++b) {
      char32_t cp = b < 0x20 ? kLowGlyphs[b] : b == 0x7F ? 0x2302 : b < 0x80 ? char32_t(b) : kCp860High[b - 0x80];
      // Cp860ToUtf8 keeps U+00A0 for this byte, so text still converts back to FFh.
      if (b == 0xFF) cp = 0x20;  // non-breaking space shows as a plain space
      AppendUtf8(Glyph[b], cp);
    }
  }
};
// Built on the first call and never changed, so views into it stay valid until static destruction.
const GlyphTable& Glyphs() {
  static const GlyphTable table;
  return table;
}
}  // namespace

std::string Cp860ToUtf8(std::string_view cp860) {
  std::string out;
  out.reserve(cp860.size() * 2);
  for (unsigned char b : cp860) {
    if (b < 0x80)
      out.push_back(static_cast<char>(b));
    else
      AppendUtf8(out, kCp860High[b - 0x80]);
  }
  return out;
}

std::string_view Cp860GlyphUtf8(std::uint8_t byte) { return Glyphs().Glyph[byte]; }

}  // namespace platform
