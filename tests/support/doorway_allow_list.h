// What may reach the host terminal from doorway text, stated on its own, so that the tests
// and the fuzz target hold the filter to it instead of to itself: printable text, UTF-8
// glyphs (no C1 control among them), BEL BS HT LF CR, and these escapes only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

// The length of the allowed escape at the start of `s` (which starts with ESC), or 0.
inline std::size_t DoorwayEscapeLength(std::string_view s) {
  if (s.size() < 2) return 0;
  if (std::string_view("78DEM").find(s[1]) != std::string_view::npos) return 2;  // save/restore, index...
  if (s[1] != '[') return 0;
  for (std::string_view p : {"?25h", "?25l"})  // cursor shown, hidden
    if (s.substr(2, p.size()) == p) return 2 + p.size();
  std::size_t i = 2;
  int params = 0, digits = 0, last = 0;
  bool any = false;
  for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'); ++i) {
    any = true;
    if (s[i] == ';') {
      ++params;
      digits = last = 0;
    } else if (++digits > 4) {
      return 0;
    } else {
      last = last * 10 + (s[i] - '0');
    }
  }
  if (i >= s.size()) return 0;
  if (any) ++params;
  const char f = s[i];
  const bool ok = std::string_view("ABCDEFGdLM@PST").find(f) != std::string_view::npos
                      ? params <= 1                                    // move, edit, scroll
                  : (f == 'H' || f == 'f') ? params <= 2               // position
                  : (f == 'J' || f == 'K') ? params <= 1 && last <= 2  // erase
                  : f == 'm'               ? params <= 16              // attributes
                  : (f == 's' || f == 'u') ? !any                      // save/restore
                                           : false;
  return ok ? i + 1 : 0;
}

// Empty when every byte of `out` is allowed; otherwise what is wrong and where.
inline std::string DoorwayOutputFault(std::string_view out) {
  std::size_t i = 0;
  while (i < out.size()) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B) {
      const std::size_t len = DoorwayEscapeLength(out.substr(i));
      if (len == 0) return "escape not allowed at " + std::to_string(i);
      i += len;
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
