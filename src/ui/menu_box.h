// The one pick-list of the program: a framed window on the desktop with up to ten items,
// a highlight bar moved with the arrow keys (wrapping) or the mouse (not wrapping), F1 for
// the menu's help topic, Enter or a left click to choose. Esc does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace ui {

inline constexpr int kMaxMenuItems = 10;
inline constexpr std::size_t kMenuItemWidth = 30;

// What F1 shows for a menu's topic. The front-end gives the help viewer, which is drawn
// with this folder's windows and so cannot be called from here directly. Without one F1
// only redraws the menu.
using HelpViewer = std::function<void(std::string_view topic)>;
void SetHelpViewer(HelpViewer viewer);

class MenuBox {
 public:
  // n items (1-10, texts of at most 30 characters), the first highlighted item (1-n).
  MenuBox(std::span<const std::string_view> items, int initial, std::string_view title, std::string_view prompt,
          std::string_view topic);
  // Runs the menu and returns the number of the item chosen.
  std::uint8_t Run();

 private:
  void Draw();
  void Highlight(int item, bool on);

  std::array<std::string, kMaxMenuItems> items_;
  int count_;
  int current_;
  std::string title_, prompt_, topic_;
};

// The menu of `count` items; the result is the chosen item (1-count).
std::uint8_t MenuChoice(int count, int initial, std::span<const std::string_view> items, std::string_view title,
                        std::string_view prompt, std::string_view topic);
std::uint8_t MenuChoice(int count, int initial, std::initializer_list<std::string_view> items, std::string_view title,
                        std::string_view prompt, std::string_view topic);

}  // namespace ui
