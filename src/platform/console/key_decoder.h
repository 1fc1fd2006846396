// Turns the bytes a host terminal sends for keys and mouse actions into PC keystrokes
// (character code + scan code, as the keyboard BIOS delivers them) and mouse reports.
//
// The sequences of xterm and its relatives (tmux, screen, GNOME/KDE terminals, rxvt) and
// of the Linux console are understood structurally: CSI and SS3 sequences with the xterm
// modifier parameter, the "ESC [ [" function keys of the Linux console, ESC-prefixed Alt
// keys and SGR mouse reports. Terminfo adds the exact strings of the running terminal on
// top (AddSequence), for terminals whose keys the structural parse does not know.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::console {

struct KeyEvent {
  enum EventKind { kKey, kMouse } Kind = kKey;
  std::uint8_t Ch = 0;      // kKey: character code, 0 for an extended key
  std::uint8_t Scan = 0;    // kKey: scan code of an extended key
  int Column = 0, Row = 0;  // kMouse: 1-based cell
  int Button = 0;           // kMouse: 0 left, 1 middle, 2 right, 3 none
  bool Press = false;       // kMouse: button went down (false: released or motion)
  bool Motion = false;
};

// Named keys and their PC scan codes with each modifier.
enum class NamedKey { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kF1 };

class KeyDecoder {
 public:
  // A lone Esc is told from the start of a sequence by this much silence after it.
  static constexpr int kEscTimeoutMs = 30;

  // Bytes as read from the host terminal, at host time now_ms.
  void Feed(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out);
  // Delivers what waits for more bytes once its time is up (a lone Esc, Alt-[ ...).
  void Tick(std::int64_t now_ms, std::vector<KeyEvent>& out);
  bool Waiting() const { return !buf_.empty(); }
  // Milliseconds until Tick has something to deliver (-1: nothing waits).
  int MsUntilDue(std::int64_t now_ms) const;
  void Reset() { buf_.clear(); }

  // An exact byte string for a key (from the terminal's terminfo entry). Strings that
  // begin with ESC take precedence over the structural parse.
  void AddSequence(std::string bytes, std::uint8_t ch, std::uint8_t scan);

  // The PC keystroke of a named key with xterm modifier bits (1 shift, 2 alt, 4 ctrl);
  // F-keys are NamedKey::kF1 with fkey 1..12.
  static KeyEvent Named(NamedKey key, int mods, int fkey = 0);

 private:
  enum class Parse { kNeedMore, kDone, kInvalid };
  // Parses one input unit at the front of buf_; consumed is set when kDone/kInvalid.
  Parse ParseOne(bool timed_out, std::size_t& consumed, std::vector<KeyEvent>& out) const;
  struct EscapeReader;  // the steps of reading a unit that begins with ESC
  void Drain(bool timed_out, std::vector<KeyEvent>& out);

  struct Entry {
    std::string Bytes;
    std::uint8_t Ch, Scan;
  };
  std::vector<Entry> table_;
  std::string buf_;
  std::int64_t last_byte_ms_ = 0;
};

}  // namespace platform::console
