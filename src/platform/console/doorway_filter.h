// Doorway mode's pass-through: received text goes to the host terminal, so a BBS's
// full-screen program runs on the host terminal directly. Only an allow-list gets through:
// cursor movement and position, erase in display and line, colours and attributes,
// insert and delete of lines and characters, scrolling, showing and hiding the cursor, and
// cursor save and restore; of the control bytes BEL, BS, HT, LF and CR. Everything else is
// dropped whole (modes, margins, reports that would answer into our input, strings), since
// a BBS must not be able to reprogram the user's terminal. Code page 860 bytes become
// UTF-8. Sequences split across calls are handled.
#pragma once

#include <string>
#include <string_view>

namespace platform::console {

class DoorwayFilter {
 public:
  std::string Filter(std::string_view bytes);
  // Forgets a sequence left half-way (leaving doorway mode).
  void Reset();

 private:
  enum class St { kText, kEsc, kEscIntermediate, kCsi, kString, kStringEsc };
  void Text(unsigned char b, std::string& out) const;
  St st_ = St::kText;
  std::string csi_;  // what follows ESC [ so far
  bool string_ends_on_bel_ = false;
};

}  // namespace platform::console
