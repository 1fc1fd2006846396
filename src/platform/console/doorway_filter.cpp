#include "platform/console/doorway_filter.h"

#include "platform/console/cp860.h"

namespace platform::console {

std::string DoorwayFilter::Filter(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (st_) {
      case St::kText:
        if (b == 0x1B) {
          st_ = St::kEsc;
        } else if (b >= 0x80) {
          out += Cp860GlyphUtf8(b);
        } else {
          out.push_back(ch);
        }
        break;
      case St::kEsc:
        if (b == '[') {
          csi_ = "\x1b[";
          st_ = St::kCsi;
        } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
          string_ends_on_bel_ = b == ']';
          st_ = St::kString;
        } else if (b == 0x1B) {
          // a second ESC starts over
        } else {
          if (b == '7' || b == '8' || b == 'D' || b == 'E' || b == 'M') {
            out.push_back('\x1b');
            out.push_back(ch);
          }
          st_ = St::kText;
        }
        break;
      case St::kCsi:
        if (b >= 0x20 && b <= 0x3F) {
          if (csi_.size() < 64) csi_.push_back(ch);  // a runaway sequence is cut, then dropped below
        } else if (b >= 0x40 && b <= 0x7E && csi_.size() < 64) {
          csi_.push_back(ch);
          out += csi_;
          st_ = St::kText;
        } else {
          // A control or stray byte inside the sequence: drop the sequence.
          st_ = b == 0x1B ? St::kEsc : St::kText;
          if (b < 0x20 && b != 0x1B) out.push_back(ch);
        }
        break;
      case St::kString:
        if (b == 0x1B)
          st_ = St::kStringEsc;
        else if (b == 0x07 && string_ends_on_bel_)
          st_ = St::kText;
        break;
      case St::kStringEsc:
        st_ = b == '\\' ? St::kText : b == 0x1B ? St::kStringEsc : St::kString;
        break;
    }
  }
  return out;
}

}  // namespace platform::console
