#include "platform/console/doorway_filter.h"

#include <cstddef>
#include <cstdint>

#include "platform/console/cp860.h"

namespace platform::console {
namespace {

// The CSI sequences that pass: final byte, most parameters, largest value of each
// (parameters are decimal, at most four digits, no private prefix, no intermediates).
struct CsiRule {
  char Final;
  int MaxParams;
  int MaxValue;
};
constexpr CsiRule kCsiAllowed[] = {
    {'A', 1, 9999}, {'B', 1, 9999}, {'C', 1, 9999}, {'D', 1, 9999},  // cursor up, down, forward, back
    {'E', 1, 9999}, {'F', 1, 9999},                                  // next, previous line
    {'G', 1, 9999}, {'d', 1, 9999},                                  // column, row
    {'H', 2, 9999}, {'f', 2, 9999},                                  // position
    {'J', 1, 2},    {'K', 1, 2},  // erase in display, line (not 3: the terminal's own scrollback)
    {'m', 16, 255},               // colours and attributes
    {'L', 1, 9999}, {'M', 1, 9999}, {'@', 1, 9999}, {'P', 1, 9999},  // insert, delete line, char
    {'S', 1, 9999}, {'T', 1, 9999},                                  // scroll up, down
    {'s', 0, 0},    {'u', 0, 0},  // save, restore cursor (with parameters they mean other things)
};
// Private sequences that pass whole: the cursor shown and hidden.
constexpr std::string_view kPrivateAllowed[] = {"?25h", "?25l"};
// ESC and one byte: save and restore cursor, index, next line, reverse index.
constexpr std::string_view kEscAllowed = "78DEM";
// The control bytes that pass: BEL, BS, HT, LF, CR.
constexpr std::string_view kControlsAllowed = "\a\b\t\n\r";

constexpr std::size_t kMaxCsi = 64;  // a longer sequence is a runaway: dropped

bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// Whether a complete CSI sequence (what follows ESC [, final byte included) may pass.
bool CsiAllowed(std::string_view body) {
  if (body.empty()) return false;
  for (std::string_view p : kPrivateAllowed)
    if (body == p) return true;
  const char final = body.back();
  const CsiRule* rule = nullptr;
  for (const CsiRule& r : kCsiAllowed)
    if (r.Final == final) rule = &r;
  if (!rule) return false;
  const std::string_view params = body.substr(0, body.size() - 1);
  if (rule->MaxParams == 0) return params.empty();
  int count = 1, digits = 0, value = 0;
  for (char c : params) {
    if (c == ';') {
      if (++count > rule->MaxParams) return false;
      digits = value = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 4) return false;
      value = value * 10 + (c - '0');
      if (value > rule->MaxValue) return false;
    } else {
      return false;  // private markers, sub-parameters, intermediates
    }
  }
  return true;
}

}  // namespace

void DoorwayFilter::Reset() {
  st_ = St::kText;
  csi_.clear();
}

void DoorwayFilter::Text(unsigned char b, std::string& out) const {
  if (b >= 0x80)
    out += Cp860GlyphUtf8(b);
  else if (b >= 0x20 && b < 0x7F)
    out.push_back(static_cast<char>(b));
  else if (kControlsAllowed.find(static_cast<char>(b)) != std::string_view::npos)
    out.push_back(static_cast<char>(b));
}

std::string DoorwayFilter::Filter(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (st_) {
      case St::kText:
        if (b == 0x1B)
          st_ = St::kEsc;
        else
          Text(b, out);
        break;
      case St::kEsc:
        if (b == '[') {
          csi_.clear();
          st_ = St::kCsi;
        } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
          string_ends_on_bel_ = b == ']';
          st_ = St::kString;
        } else if (b == 0x1B) {
          // a second ESC starts over
        } else if (b >= 0x20 && b <= 0x2F) {
          st_ = St::kEscIntermediate;  // character sets, line sizes, alignment test: dropped
        } else if (b < 0x20) {
          st_ = St::kText;  // the ESC is dropped; the control byte counts as text
          Text(b, out);
        } else {
          if (kEscAllowed.find(ch) != std::string_view::npos) {
            out.push_back('\x1b');
            out.push_back(ch);
          }
          st_ = St::kText;
        }
        break;
      case St::kEscIntermediate:
        if (b == 0x1B) {
          st_ = St::kEsc;
        } else if (b < 0x20) {
          st_ = St::kText;
          Text(b, out);
        } else if (b > 0x2F) {
          st_ = St::kText;  // the final byte ends it
        }
        break;
      case St::kCsi:
        if (b >= 0x20 && b <= 0x3F) {
          if (csi_.size() < kMaxCsi) csi_.push_back(ch);  // a runaway sequence is cut, then dropped below
        } else if (IsFinal(b)) {
          csi_.push_back(ch);
          if (csi_.size() <= kMaxCsi && CsiAllowed(csi_)) {
            out += "\x1b[";
            out += csi_;
          }
          st_ = St::kText;
        } else {
          // A control or stray byte inside the sequence: drop the sequence.
          st_ = b == 0x1B ? St::kEsc : St::kText;
          if (b < 0x20 && b != 0x1B) Text(b, out);
        }
        break;
      case St::kString:
        if (b == 0x1B)
          st_ = St::kStringEsc;
        else if (b == 0x07 && string_ends_on_bel_)
          st_ = St::kText;
        break;
      case St::kStringEsc: st_ = b == '\\' ? St::kText : b == 0x1B ? St::kStringEsc : St::kString; break;
    }
  }
  return out;
}

}  // namespace platform::console
