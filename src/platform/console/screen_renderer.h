// Mirrors the 80x25 cell array onto a host terminal: produces the bytes that bring the
// terminal from the last frame to the current one (only the cells that changed), with the
// exact VGA palette in direct colour or the 16 indexed colours, blink, the cursor, and a
// notice while the terminal is smaller than the screen. Pure: it writes into a string, so
// tests and the benchmark read what a terminal would receive.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console/console.h"

namespace platform::console {

class ScreenRenderer {
 public:
  struct Options {
    bool Truecolor = false;  // 24-bit SGR colours (COLORTERM truecolor / 24bit)
    bool Bright = true;      // SGR 90-97 for bright foregrounds; else bold + 30-37
  };
  struct Cursor {
    int Column = 1, Row = 1;  // 1-based screen coordinates
    bool Visible = true;
  };

  ScreenRenderer();
  explicit ScreenRenderer(Options options);

  void SetOptions(Options options);
  void SetHostSize(int columns, int rows);
  bool HostTooSmall() const { return host_cols_ < kColumns || host_rows_ < kRows; }
  // The terminal's contents are unknown (resize, another program ran): repaint fully.
  void Invalidate();
  // Someone else wrote to the terminal (doorway text): forget where the cursor and the
  // colours are, leave the cursor alone, and repaint fully once the screen changes again.
  void HostDisturbed();

  // Appends the update for the 4000-byte screen to out; rings the bell `bells` times.
  void Frame(const std::uint8_t* cells, Cursor cursor, int bells, std::string& out);

  // The SGR sequence of an attribute as this renderer writes it after a reset (tests).
  std::string AttributeSgr(std::uint8_t attr) const;

 private:
  void MoveTo(int column, int row, const std::uint8_t* cells, std::string& out);
  void SetAttr(std::uint8_t attr, std::string& out);
  void ShowTooSmall(std::string& out);

  Options opt_;
  std::uint8_t shadow_[kScreenBytes];
  bool valid_ = false;      // shadow_ is what the terminal shows
  bool disturbed_ = false;  // foreign output since the last frame
  int host_cols_ = kColumns, host_rows_ = kRows;
  bool notice_shown_ = false;
  int notice_cols_ = 0, notice_rows_ = 0;
  // The terminal's state as we left it; -1 unknown.
  int term_col_ = -1, term_row_ = -1;
  int term_attr_ = -1;
  int term_cursor_visible_ = -1;
};

}  // namespace platform::console
