#include "platform/console/key_decoder.h"

#include <algorithm>
#include <cstring>

#include "platform/console/cp860.h"

namespace platform::console {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::size_t kMaxSequence = 40;  // longer "sequences" are noise and are dropped

KeyEvent Key(std::uint8_t ch, std::uint8_t scan = 0) {
  KeyEvent e;
  e.Ch = ch;
  e.Scan = scan;
  return e;
}

// Scan codes the keyboard BIOS gives with Alt held, for the keys of a US layout.
int AltScan(std::uint8_t c) {
  static constexpr const char* kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kRowStart[] = {16, 30, 44};
  if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
  for (int r = 0; r < 3; ++r)
    if (const char* p = std::strchr(kRows[r], c); p && c != 0) return kRowStart[r] + static_cast<int>(p - kRows[r]);
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  switch (c) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case 0x7F:
    case 0x08: return 14;
    case 0x0D: return 28;
    case 0x09: return 165;
    default: return -1;
  }
}

KeyEvent AltKey(std::uint8_t c) {
  int scan = AltScan(c);
  if (scan < 0) return c == 0 ? Key(0, 3) : Key(c == 0x7F ? 0x08 : c);
  return Key(0, static_cast<std::uint8_t>(scan));
}

// Numbers of a CSI parameter string "1;5" (empty fields count as 0). Returns false when
// the string has a private marker (<, =, >, ?) or other bytes we do not read.
bool ParseParams(std::string_view p, int (&out)[4], int& count) {
  count = 0;
  out[0] = out[1] = out[2] = out[3] = 0;
  if (p.empty()) return true;
  count = 1;
  for (char c : p) {
    if (c == ';') {
      if (count == 4) return false;
      ++count;
    } else if (c >= '0' && c <= '9') {
      int& v = out[count - 1];
      v = std::min(v * 10 + (c - '0'), 10000);
    } else {
      return false;
    }
  }
  return true;
}

// xterm's modifier parameter (1 + bits shift 1, alt 2, ctrl 4) to the bits.
int Mods(int param) { return param > 1 ? (param - 1) & 7 : 0; }

// The key behind a "CSI n ~" number (vt220 style; Linux console shifted F-keys too).
bool TildeKey(int n, int mods, KeyEvent& e) {
  switch (n) {
    case 1:
    case 7: e = KeyDecoder::Named(NamedKey::kHome, mods); return true;
    case 2: e = KeyDecoder::Named(NamedKey::kIns, mods); return true;
    case 3: e = KeyDecoder::Named(NamedKey::kDel, mods); return true;
    case 4:
    case 8: e = KeyDecoder::Named(NamedKey::kEnd, mods); return true;
    case 5: e = KeyDecoder::Named(NamedKey::kPgUp, mods); return true;
    case 6: e = KeyDecoder::Named(NamedKey::kPgDn, mods); return true;
    default: break;
  }
  static constexpr int kFkeyNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i)
    if (kFkeyNumbers[i] == n) {
      e = KeyDecoder::Named(NamedKey::kF1, mods, i + 1);
      return true;
    }
  // The Linux console sends Shift-F3..Shift-F10 as the vt220 keys F13..F20.
  static constexpr int kShiftFkeyNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i)
    if (kShiftFkeyNumbers[i] == n) {
      e = KeyDecoder::Named(NamedKey::kF1, mods | 1, i + 3);
      return true;
    }
  return false;
}

// Cursor and F1-F4 finals shared by CSI and SS3 forms.
bool LetterKey(char final, int mods, KeyEvent& e) {
  switch (final) {
    case 'A': e = KeyDecoder::Named(NamedKey::kUp, mods); return true;
    case 'B': e = KeyDecoder::Named(NamedKey::kDown, mods); return true;
    case 'C': e = KeyDecoder::Named(NamedKey::kRight, mods); return true;
    case 'D': e = KeyDecoder::Named(NamedKey::kLeft, mods); return true;
    case 'H': e = KeyDecoder::Named(NamedKey::kHome, mods); return true;
    case 'F': e = KeyDecoder::Named(NamedKey::kEnd, mods); return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': e = KeyDecoder::Named(NamedKey::kF1, mods, final - 'P' + 1); return true;
    default: return false;
  }
}

}  // namespace

KeyEvent KeyDecoder::Named(NamedKey key, int mods, int fkey) {
  // Columns: plain, shift, ctrl, alt.
  static constexpr std::uint8_t kNav[][4] = {
      {72, 72, 141, 152},  // Up
      {80, 80, 145, 160},  // Down
      {75, 75, 115, 155},  // Left
      {77, 77, 116, 157},  // Right
      {71, 71, 119, 151},  // Home
      {79, 79, 117, 159},  // End
      {73, 73, 132, 153},  // PgUp
      {81, 81, 118, 161},  // PgDn
      {82, 82, 146, 162},  // Ins
      {83, 83, 147, 163},  // Del
  };
  const int column = (mods & 4) ? 2 : (mods & 2) ? 3 : (mods & 1) ? 1 : 0;
  if (key != NamedKey::kF1) return Key(0, kNav[static_cast<int>(key)][column]);
  static constexpr std::uint8_t kF11[] = {133, 135, 137, 139};
  static constexpr std::uint8_t kF12[] = {134, 136, 138, 140};
  static constexpr int kF1to10Base[] = {58, 83, 93, 103};
  if (fkey == 11) return Key(0, kF11[column]);
  if (fkey == 12) return Key(0, kF12[column]);
  return Key(0, static_cast<std::uint8_t>(kF1to10Base[column] + std::clamp(fkey, 1, 10)));
}

void KeyDecoder::AddSequence(std::string bytes, std::uint8_t ch, std::uint8_t scan) {
  if (bytes.empty()) return;
  for (auto& e : table_)
    if (e.Bytes == bytes) {
      e.Ch = ch;
      e.Scan = scan;
      return;
    }
  table_.push_back({std::move(bytes), ch, scan});
}

KeyDecoder::Parse KeyDecoder::ParseEscape(bool timed_out, std::size_t& consumed, std::vector<KeyEvent>& out) const {
  const std::string_view b = buf_;
  // Exact strings from terminfo first; a proper prefix of one waits for the rest.
  std::size_t best = 0;
  const Entry* hit = nullptr;
  bool prefix = false;
  for (const auto& e : table_) {
    if (e.Bytes[0] != static_cast<char>(kEsc)) continue;
    if (b.substr(0, e.Bytes.size()) == e.Bytes) {
      if (e.Bytes.size() > best) {
        best = e.Bytes.size();
        hit = &e;
      }
    } else if (e.Bytes.size() > b.size() && e.Bytes.compare(0, b.size(), b) == 0) {
      prefix = true;
    }
  }
  if (prefix && !timed_out) return Parse::kNeedMore;
  if (hit) {
    consumed = best;
    out.push_back(Key(hit->Ch, hit->Scan));
    return Parse::kDone;
  }

  if (b.size() < 2) {
    if (!timed_out) return Parse::kNeedMore;
    consumed = 1;
    out.push_back(Key(kEsc));
    return Parse::kDone;
  }
  const auto b1 = static_cast<std::uint8_t>(b[1]);
  if (b1 == kEsc) {  // Esc pressed twice, or Esc before an Alt sequence: the first is an Esc
    consumed = 1;
    out.push_back(Key(kEsc));
    return Parse::kDone;
  }
  if (b1 == 'O') {  // SS3: application-mode cursor keys, F1-F4, keypad
    std::size_t i = 2;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') ++i;
    if (i >= b.size()) {
      if (!timed_out) return Parse::kNeedMore;
      consumed = 2;
      if (b.size() == 2) {  // nothing followed: the user typed Alt-O
        out.push_back(AltKey('O'));
        return Parse::kDone;
      }
      consumed = b.size();
      return Parse::kInvalid;
    }
    consumed = i + 1;
    const char final = b[i];
    const int mods = i > 2 ? Mods(b[2] - '0') : 0;
    KeyEvent e;
    if (LetterKey(final, mods, e)) {
      out.push_back(e);
    } else if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl + cursor keys
      static constexpr NamedKey kKeys[] = {NamedKey::kUp, NamedKey::kDown, NamedKey::kRight, NamedKey::kLeft};
      out.push_back(Named(kKeys[final - 'a'], 4));
    } else if (final == 'M') {
      out.push_back(Key(0x0D));
    } else if (final >= 'j' && final <= 'y') {  // application keypad: * + , - . / 0-9
      out.push_back(Key(static_cast<std::uint8_t>(final - 'j' + '*')));
    } else if (final == 'X') {
      out.push_back(Key('='));
    } else {
      return Parse::kInvalid;
    }
    return Parse::kDone;
  }
  if (b1 >= 0x80) {  // Alt with a letter beyond ASCII: the PC has no Alt code for it, the letter stays
    consumed = 1;
    return Parse::kInvalid;
  }
  if (b1 != '[') {  // Alt + character
    consumed = 2;
    out.push_back(AltKey(b1));
    return Parse::kDone;
  }

  // CSI.
  if (b.size() == 2) {
    if (!timed_out) return Parse::kNeedMore;
    consumed = 2;  // nothing followed: the user typed Alt-[
    out.push_back(AltKey('['));
    return Parse::kDone;
  }
  if (b[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (b.size() < 4) {
      if (!timed_out) return Parse::kNeedMore;
      consumed = b.size();
      return Parse::kInvalid;
    }
    consumed = 4;
    if (b[3] < 'A' || b[3] > 'E') return Parse::kInvalid;
    out.push_back(Named(NamedKey::kF1, 0, b[3] - 'A' + 1));
    return Parse::kDone;
  }
  if (b[2] == 'M') {  // X10 mouse report: ESC [ M b x y, each plus 32
    if (b.size() < 6) {
      if (!timed_out) return Parse::kNeedMore;
      consumed = b.size();
      return Parse::kInvalid;
    }
    consumed = 6;
    const int code = static_cast<std::uint8_t>(b[3]) - 32;
    KeyEvent e;
    e.Kind = KeyEvent::kMouse;
    e.Column = static_cast<std::uint8_t>(b[4]) - 32;
    e.Row = static_cast<std::uint8_t>(b[5]) - 32;
    e.Motion = (code & 32) != 0;
    e.Button = code & 3;
    e.Press = e.Button != 3 && !e.Motion && !(code & 64);
    if (code & 64) return Parse::kInvalid;  // wheel
    out.push_back(e);
    return Parse::kDone;
  }
  // Parameter bytes 30-3F, intermediates 20-2F, one final byte 40-7E (ECMA-48).
  std::size_t i = 2;
  while (i < b.size() && static_cast<std::uint8_t>(b[i]) >= 0x30 && static_cast<std::uint8_t>(b[i]) <= 0x3F) ++i;
  const std::size_t params_end = i;
  while (i < b.size() && static_cast<std::uint8_t>(b[i]) >= 0x20 && static_cast<std::uint8_t>(b[i]) <= 0x2F) ++i;
  if (i >= b.size()) {
    if (!timed_out && b.size() < kMaxSequence) return Parse::kNeedMore;
    consumed = b.size();
    return Parse::kInvalid;
  }
  const auto final = static_cast<std::uint8_t>(b[i]);
  if (final < 0x40 || final > 0x7E) {  // broken sequence: drop it, keep the byte that broke it
    consumed = i;
    return Parse::kInvalid;
  }
  consumed = i + 1;
  std::string_view params = b.substr(2, params_end - 2);
  if (params_end != i) return Parse::kInvalid;  // intermediates: nothing we read

  if (!params.empty() && params[0] == '<' && (final == 'M' || final == 'm')) {  // SGR mouse
    int v[4];
    int n = 0;
    if (!ParseParams(params.substr(1), v, n) || n != 3) return Parse::kInvalid;
    if (v[0] & 64) return Parse::kInvalid;  // wheel
    KeyEvent e;
    e.Kind = KeyEvent::kMouse;
    e.Column = v[1];
    e.Row = v[2];
    e.Motion = (v[0] & 32) != 0;
    e.Button = v[0] & 3;
    e.Press = final == 'M' && !e.Motion && e.Button != 3;
    if (final == 'm') e.Motion = false;
    out.push_back(e);
    return Parse::kDone;
  }
  int v[4];
  int n = 0;
  if (!ParseParams(params, v, n)) return Parse::kInvalid;
  KeyEvent e;
  switch (final) {
    case 'Z':
      out.push_back(Key(0, 15));  // Shift-Tab
      return Parse::kDone;
    case '~':
    case '^':
    case '$':
    case '@': {
      int mods = Mods(v[1]);
      if (final == '^') mods |= 4;  // rxvt marks Ctrl and Shift with the final byte
      if (final == '$') mods |= 1;
      if (final == '@') mods |= 5;
      if (!TildeKey(v[0], mods, e)) return Parse::kInvalid;
      out.push_back(e);
      return Parse::kDone;
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt: Shift + cursor keys
      static constexpr NamedKey kKeys[] = {NamedKey::kUp, NamedKey::kDown, NamedKey::kRight, NamedKey::kLeft};
      out.push_back(Named(kKeys[final - 'a'], 1));
      return Parse::kDone;
    }
    default:
      if (!LetterKey(static_cast<char>(final), Mods(n >= 2 ? v[1] : 0), e)) return Parse::kInvalid;
      out.push_back(e);
      return Parse::kDone;
  }
}

KeyDecoder::Parse KeyDecoder::ParseOne(bool timed_out, std::size_t& consumed, std::vector<KeyEvent>& out) const {
  const auto b0 = static_cast<std::uint8_t>(buf_[0]);
  if (b0 == kEsc) return ParseEscape(timed_out, consumed, out);
  if (b0 == 0) {  // Ctrl-@ (Ctrl-2): the BIOS gives it as an extended key with scan code 3
    consumed = 1;
    out.push_back(Key(0, 3));
    return Parse::kDone;
  }
  if (b0 < 0x80) {
    consumed = 1;
    out.push_back(Key(b0 == 0x7F ? 0x08 : b0));  // the Backspace key sends DEL on most terminals
    return Parse::kDone;
  }
  // A UTF-8 character: its code page 860 byte, or nothing when the code page lacks it.
  const std::size_t need = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  std::size_t have = 1;
  while (have < need && have < buf_.size() && (static_cast<std::uint8_t>(buf_[have]) & 0xC0) == 0x80) ++have;
  if (have < need && have == buf_.size() && !timed_out) return Parse::kNeedMore;
  consumed = have;
  if (have < need) return Parse::kInvalid;
  std::size_t pos = 0;
  const char32_t cp = DecodeUtf8(std::string_view(buf_).substr(0, have), pos);
  const int byte = Cp860FromUnicode(cp);
  if (byte < 0x80) return Parse::kInvalid;
  out.push_back(Key(static_cast<std::uint8_t>(byte)));
  return Parse::kDone;
}

void KeyDecoder::Drain(bool timed_out, std::vector<KeyEvent>& out) {
  while (!buf_.empty()) {
    std::size_t consumed = 0;
    if (ParseOne(timed_out, consumed, out) == Parse::kNeedMore) break;
    buf_.erase(0, std::max<std::size_t>(consumed, 1));
  }
}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out) {
  if (bytes.empty()) return;
  buf_.append(bytes);
  last_byte_ms_ = now_ms;
  Drain(false, out);
}

void KeyDecoder::Tick(std::int64_t now_ms, std::vector<KeyEvent>& out) {
  if (!buf_.empty() && now_ms - last_byte_ms_ >= kEscTimeoutMs) Drain(true, out);
}

int KeyDecoder::MsUntilDue(std::int64_t now_ms) const {
  if (buf_.empty()) return -1;
  const std::int64_t left = last_byte_ms_ + kEscTimeoutMs - now_ms;
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace platform::console
