#include "platform/console/key_decoder.h"

#include <algorithm>
#include <cstring>
#include <optional>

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

// rxvt's cursor keys with a lower-case final: a-d are Up, Down, Right, Left.
KeyEvent RxvtCursorKey(char final, int mods) {
  static constexpr NamedKey kKeys[] = {NamedKey::kUp, NamedKey::kDown, NamedKey::kRight, NamedKey::kLeft};
  return KeyDecoder::Named(kKeys[final - 'a'], mods);
}

// The key behind an SS3 final byte.
bool Ss3Key(char final, int mods, KeyEvent& e) {
  if (LetterKey(final, mods, e)) return true;
  if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl + cursor keys
    e = RxvtCursorKey(final, 4);
  } else if (final == 'M') {  // keypad Enter
    e = Key(0x0D);
  } else if (final >= 'j' && final <= 'y') {  // application keypad: * + , - . / 0-9
    e = Key(static_cast<std::uint8_t>(final - 'j' + '*'));
  } else if (final == 'X') {
    e = Key('=');
  } else {
    return false;
  }
  return true;
}

// The key behind a CSI final byte and its n parameters v.
bool CsiKey(std::uint8_t final, const int (&v)[4], int n, KeyEvent& e) {
  switch (final) {
    case 'Z': e = Key(0, 15); return true;  // Shift-Tab
    case '~':
    case '^':
    case '$':
    case '@': {
      int mods = Mods(v[1]);
      if (final == '^') mods |= 4;  // rxvt marks Ctrl and Shift with the final byte
      if (final == '$') mods |= 1;
      if (final == '@') mods |= 5;
      return TildeKey(v[0], mods, e);
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd': e = RxvtCursorKey(static_cast<char>(final), 1); return true;  // rxvt: Shift + cursor keys
    default: return LetterKey(static_cast<char>(final), Mods(n >= 2 ? v[1] : 0), e);
  }
}

// A mouse report's button code (0-2 buttons, 3 none; +32 motion) at a 1-based cell.
KeyEvent Mouse(int code, int column, int row, bool release) {
  KeyEvent e;
  e.Kind = KeyEvent::kMouse;
  e.Column = column;
  e.Row = row;
  e.Motion = !release && (code & 32) != 0;
  e.Button = code & 3;
  e.Press = !release && !e.Motion && e.Button != 3;
  return e;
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

// One unit that begins with ESC, read in steps: the terminal's exact strings, then the
// lone Esc and Alt keys, then SS3 and CSI sequences (keys and mouse reports). Every step
// that returns kDone or kInvalid says how many bytes the unit took.
struct KeyDecoder::EscapeReader {
  const std::vector<Entry>& Table;
  std::string_view Input;  // the bytes waiting, from the ESC on
  bool TimedOut;
  std::size_t& Consumed;
  std::vector<KeyEvent>& Out;

  Parse Read();
  // Exact strings from terminfo; nothing when none matches.
  std::optional<Parse> ExactString();
  Parse Ss3();
  Parse Csi();
  Parse LinuxFkey();
  Parse X10Mouse();
  Parse ControlSequence();
  Parse SgrMouse(std::string_view params, std::uint8_t final, std::size_t length);

  Parse Emit(std::size_t length, const KeyEvent& e) {
    Consumed = length;
    Out.push_back(e);
    return Parse::kDone;
  }
  Parse Drop(std::size_t length) {
    Consumed = length;
    return Parse::kInvalid;
  }
  // A unit cut short: wait for the rest, or drop what came once the pause is over.
  Parse WaitOrDrop() { return TimedOut ? Drop(Input.size()) : Parse::kNeedMore; }
};

KeyDecoder::Parse KeyDecoder::EscapeReader::Read() {
  if (const std::optional<Parse> exact = ExactString()) return *exact;
  // A lone Esc is only told from the start of a sequence by the silence after it.
  if (Input.size() < 2) return TimedOut ? Emit(1, Key(kEsc)) : Parse::kNeedMore;
  const auto b1 = static_cast<std::uint8_t>(Input[1]);
  if (b1 == kEsc) return Emit(1, Key(kEsc));  // Esc pressed twice, or Esc before an Alt sequence
  if (b1 == 'O') return Ss3();
  if (b1 >= 0x80) return Drop(1);  // Alt with a letter beyond ASCII: the PC has no Alt code for it, the letter stays
  if (b1 != '[') return Emit(2, AltKey(b1));
  return Csi();
}

// The terminal's own strings come before the structural parse; a proper prefix of one
// waits for the rest.
std::optional<KeyDecoder::Parse> KeyDecoder::EscapeReader::ExactString() {
  const Entry* hit = nullptr;
  bool prefix = false;
  for (const auto& e : Table) {
    if (e.Bytes[0] != static_cast<char>(kEsc)) continue;
    if (Input.substr(0, e.Bytes.size()) == e.Bytes) {
      if (!hit || e.Bytes.size() > hit->Bytes.size()) hit = &e;
    } else if (e.Bytes.size() > Input.size() && e.Bytes.compare(0, Input.size(), Input) == 0) {
      prefix = true;
    }
  }
  if (prefix && !TimedOut) return Parse::kNeedMore;
  if (hit) return Emit(hit->Bytes.size(), Key(hit->Ch, hit->Scan));
  return std::nullopt;
}

// SS3 (ESC O, an optional modifier digit, one final): application-mode cursor keys, F1-F4
// and the keypad.
KeyDecoder::Parse KeyDecoder::EscapeReader::Ss3() {
  std::size_t i = 2;
  while (i < Input.size() && Input[i] >= '0' && Input[i] <= '9') ++i;
  if (i >= Input.size()) {
    if (TimedOut && Input.size() == 2) return Emit(2, AltKey('O'));  // nothing followed: the user typed Alt-O
    return WaitOrDrop();
  }
  KeyEvent e;
  if (!Ss3Key(Input[i], i > 2 ? Mods(Input[2] - '0') : 0, e)) return Drop(i + 1);
  return Emit(i + 1, e);
}

// ESC [: the Linux console's F-keys, an X10 mouse report or an ECMA-48 control sequence.
KeyDecoder::Parse KeyDecoder::EscapeReader::Csi() {
  if (Input.size() == 2) return TimedOut ? Emit(2, AltKey('[')) : Parse::kNeedMore;  // the user typed Alt-[
  if (Input[2] == '[') return LinuxFkey();
  if (Input[2] == 'M') return X10Mouse();
  return ControlSequence();
}

// Linux console F1-F5: ESC [ [ A..E.
KeyDecoder::Parse KeyDecoder::EscapeReader::LinuxFkey() {
  if (Input.size() < 4) return WaitOrDrop();
  if (Input[3] < 'A' || Input[3] > 'E') return Drop(4);
  return Emit(4, Named(NamedKey::kF1, 0, Input[3] - 'A' + 1));
}

// X10 mouse report: ESC [ M b x y, each plus 32.
KeyDecoder::Parse KeyDecoder::EscapeReader::X10Mouse() {
  if (Input.size() < 6) return WaitOrDrop();
  const int code = static_cast<std::uint8_t>(Input[3]) - 32;
  if (code & 64) return Drop(6);  // wheel
  return Emit(6,
              Mouse(code, static_cast<std::uint8_t>(Input[4]) - 32, static_cast<std::uint8_t>(Input[5]) - 32, false));
}

// Parameter bytes 30-3F, intermediates 20-2F, one final byte 40-7E (ECMA-48).
KeyDecoder::Parse KeyDecoder::EscapeReader::ControlSequence() {
  std::size_t i = 2;
  while (i < Input.size() && static_cast<std::uint8_t>(Input[i]) >= 0x30 && static_cast<std::uint8_t>(Input[i]) <= 0x3F)
    ++i;
  const std::size_t params_end = i;
  // rxvt ends its Shift keys with `$`, an intermediate byte to ECMA-48: after plain digits it is the final.
  const bool rxvt_shift = i < Input.size() && Input[i] == '$' && i > 2 &&
                          Input.substr(2, i - 2).find_first_not_of("0123456789") == std::string_view::npos;
  if (!rxvt_shift)
    while (i < Input.size() && static_cast<std::uint8_t>(Input[i]) >= 0x20 &&
           static_cast<std::uint8_t>(Input[i]) <= 0x2F)
      ++i;
  if (i >= Input.size()) return !TimedOut && Input.size() < kMaxSequence ? Parse::kNeedMore : Drop(Input.size());
  const auto final = static_cast<std::uint8_t>(Input[i]);
  if (!rxvt_shift) {
    if (final < 0x40 || final > 0x7E) return Drop(i);  // broken sequence: drop it, keep the byte that broke it
    if (params_end != i) return Drop(i + 1);           // intermediates: nothing we read
  }
  const std::string_view params = Input.substr(2, params_end - 2);
  if (!params.empty() && params[0] == '<' && (final == 'M' || final == 'm'))
    return SgrMouse(params.substr(1), final, i + 1);
  int v[4];
  int n = 0;
  KeyEvent e;
  if (!ParseParams(params, v, n) || !CsiKey(final, v, n, e)) return Drop(i + 1);
  return Emit(i + 1, e);
}

// SGR mouse report: CSI < b ; x ; y M (press, motion) or m (release).
KeyDecoder::Parse KeyDecoder::EscapeReader::SgrMouse(std::string_view params, std::uint8_t final, std::size_t length) {
  int v[4];
  int n = 0;
  if (!ParseParams(params, v, n) || n != 3) return Drop(length);
  if (v[0] & 64) return Drop(length);  // wheel
  return Emit(length, Mouse(v[0], v[1], v[2], final == 'm'));
}

KeyDecoder::Parse KeyDecoder::ParseOne(bool timed_out, std::size_t& consumed, std::vector<KeyEvent>& out) const {
  const auto b0 = static_cast<std::uint8_t>(buf_[0]);
  if (b0 == kEsc) return EscapeReader{table_, buf_, timed_out, consumed, out}.Read();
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
