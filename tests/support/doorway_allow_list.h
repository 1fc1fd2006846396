// What may reach the host terminal from doorway text, stated on its own (as patterns), so
// that the tests and the fuzz target hold the filter to it instead of to itself: printable
// text, UTF-8 glyphs (no C1 control among them), BEL BS HT LF CR, and these escapes only.
#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <string_view>

namespace testsupport {

inline const std::regex& DoorwayEscapes() {
  static const std::regex re(
      "\\x1b[78DEM]"                              // save/restore cursor, index, next line, reverse index
      "|\\x1b\\[[0-9]{0,4}[ABCDEFGdLM@PST]"       // movement, insert/delete, scroll
      "|\\x1b\\[[0-9]{0,4}(;[0-9]{0,4})?[Hf]"     // position
      "|\\x1b\\[0{0,3}[012]?[JK]"                 // erase in display, line
      "|\\x1b\\[[0-9]{0,4}(;[0-9]{0,4}){0,15}m"   // attributes and colours
      "|\\x1b\\[[su]|\\x1b\\[\\?25[hl]");         // save/restore cursor, cursor shown/hidden
  return re;
}

// Empty when every byte of `out` is allowed; otherwise what is wrong and where.
inline std::string DoorwayOutputFault(std::string_view out) {
  std::size_t i = 0;
  while (i < out.size()) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B) {
      std::match_results<std::string_view::const_iterator> m;
      if (!std::regex_search(out.begin() + static_cast<std::ptrdiff_t>(i), out.end(), m, DoorwayEscapes(),
                             std::regex_constants::match_continuous))
        return "escape not allowed at " + std::to_string(i);
      i += static_cast<std::size_t>(m.length(0));
    } else if (b < 0x20 || b == 0x7F) {
      if (std::string_view("\a\b\t\n\r").find(static_cast<char>(b)) == std::string_view::npos)
        return "control byte " + std::to_string(b) + " at " + std::to_string(i);
      ++i;
    } else if (b < 0x80) {
      ++i;
    } else {
      // One UTF-8 character, not a C1 control.
      const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
      if (len == 0 || i + len > out.size()) return "broken UTF-8 at " + std::to_string(i);
      char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(out[i + k]);
        if ((c & 0xC0) != 0x80) return "broken UTF-8 at " + std::to_string(i);
        cp = (cp << 6) | (c & 0x3F);
      }
      if (cp < 0xA0) return "C1 control or overlong form at " + std::to_string(i);
      i += len;
    }
  }
  return "";
}

}  // namespace testsupport
