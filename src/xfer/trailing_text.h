// What a BBS writes once its transfer program has ended follows the data of a cancelled
// download without a pause. While the data still in flight is taken off the line and
// dropped, a run of text from a line end on is kept, so that the terminal can still show it.
#pragma once

#include <cstdint>
#include <string>

namespace xfer {

class TrailingText {
 public:
  // One dropped byte. Transfer data has controls all through it; text is printable
  // characters (the upper half is code page 860's letters) and the controls of text and
  // escape sequences.
  void Take(std::uint8_t c) {
    const bool text =
        c >= 0x20 ? c != 0x7F : c == '\r' || c == '\n' || c == '\t' || c == 0x07 || c == 0x08 || c == 0x0C || c == 0x1B;
    if (!text) {
      text_.clear();
      in_text_ = false;
    } else if (in_text_ || c == '\r' || c == '\n') {
      in_text_ = true;
      text_.push_back(static_cast<char>(c));
      if (text_.size() > kMax) text_.erase(0, text_.size() - kMax);
    }
  }
  // A byte that is surely the BBS's text (it came where only the sender's last letters
  // could have come).
  void Keep(std::uint8_t c) {
    in_text_ = true;
    text_.push_back(static_cast<char>(c));
    if (text_.size() > kMax) text_.erase(0, text_.size() - kMax);
  }
  const std::string& Text() const { return text_; }
  void Clear() {
    text_.clear();
    in_text_ = false;
  }

 private:
  static constexpr std::size_t kMax = 2048;
  std::string text_;
  bool in_text_ = false;
};

}  // namespace xfer
