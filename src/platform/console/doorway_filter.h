// Doorway mode's pass-through: received text goes to the host terminal as it is, with CSI
// sequences (cursor, colours, erase), so a BBS's full-screen program runs on the host
// terminal directly. Strings that could reprogram the host terminal or answer on the
// user's behalf are dropped: OSC, DCS, APC, PM and SOS up to their terminator, and the
// other escape sequences except cursor save/restore, index and next line. Code page 860
// bytes become UTF-8. Sequences split across calls are handled.
#pragma once

#include <string>
#include <string_view>

namespace platform::console {

class DoorwayFilter {
 public:
  std::string Filter(std::string_view bytes);

 private:
  enum class St { kText, kEsc, kCsi, kString, kStringEsc };
  St st_ = St::kText;
  std::string csi_;
  bool string_ends_on_bel_ = false;
};

}  // namespace platform::console
