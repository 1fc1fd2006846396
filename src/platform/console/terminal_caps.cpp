/*
 * Fills a TerminalCaps from the terminfo entry of the TERM terminal, with guesses from the TERM
 * name beside it. The feature flags are worked out first; then the key strings found in the entry
 * are paired with keystrokes built by KeyDecoder::Named. The entry is loaded once and released
 * before returning.
 */
#include "platform/console/terminal_caps.h"

// term.h defines macros with common names (lines, columns ...): it stays in this file.
#include <term.h>

#include <cstdlib>

namespace platform::console {

TerminalCaps ReadTerminalCaps(int fd) {
  TerminalCaps caps;
  const char* term = std::getenv("TERM");
  const std::string t = term ? term : "";
  int err = 0;
  // Passing &err makes setupterm return an error for an unknown terminal; with a null pointer it
  // would print a message and exit the program.
  const bool have = ::setupterm(nullptr, fd, &err) == 0;  // OK
  const int colours = have ? ::tigetnum(const_cast<char*>("colors")) : -1;
  caps.Bright = colours >= 16 || t.find("xterm") != std::string::npos;
  // tigetstr returns null for an absent capability and (char*)-1 for a name that is not a string
  // capability; both become an empty string here.
  auto cap = [&](const char* name) -> std::string {
    if (!have) return {};
    const char* s = ::tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
    return s;
  };
  // A terminal whose entry knows mouse reports (kmous), or one of the xterm family.
  caps.Mouse = !cap("kmous").empty() || t.rfind("xterm", 0) == 0 || t.rfind("screen", 0) == 0 ||
               t.rfind("tmux", 0) == 0 || t.rfind("rxvt", 0) == 0;
  if (t == "linux" || t == "dumb" || t.empty()) caps.Mouse = false;
  caps.AltScreen = !have || !cap("smcup").empty();

  struct KeyCap {
    const char* Name;
    NamedKey Key;
    int Mods;
  };
  static constexpr KeyCap kCaps[] = {
      {"kcuu1", NamedKey::kUp, 0},    {"kcud1", NamedKey::kDown, 0}, {"kcub1", NamedKey::kLeft, 0},
      {"kcuf1", NamedKey::kRight, 0}, {"khome", NamedKey::kHome, 0}, {"kend", NamedKey::kEnd, 0},
      {"kpp", NamedKey::kPgUp, 0},    {"knp", NamedKey::kPgDn, 0},   {"kich1", NamedKey::kIns, 0},
      {"kdch1", NamedKey::kDel, 0},   {"kLFT5", NamedKey::kLeft, 4}, {"kRIT5", NamedKey::kRight, 4},
      {"kEND5", NamedKey::kEnd, 4},   {"kPRV5", NamedKey::kPgUp, 4}, {"kNXT5", NamedKey::kPgDn, 4},
  };
  for (const auto& k : kCaps)
    if (std::string s = cap(k.Name); !s.empty()) caps.Keys.emplace_back(s, KeyDecoder::Named(k.Key, k.Mods));
  for (int f = 1; f <= 12; ++f)
    if (std::string s = cap(("kf" + std::to_string(f)).c_str()); !s.empty())
      caps.Keys.emplace_back(s, KeyDecoder::Named(NamedKey::kF1, 0, f));
  // Back-tab (Shift-Tab) has no NamedKey, so its event is built by hand: character code 0, scan
  // code 15.
  if (std::string s = cap("kcbt"); !s.empty()) {
    KeyEvent e;
    e.Scan = 15;
    caps.Keys.emplace_back(s, e);
  }
  if (have) ::del_curterm(cur_term);  // everything needed has been copied out
  return caps;
}

}  // namespace platform::console
