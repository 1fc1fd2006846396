/*
 * Forwards to ui::MenuChoice, taking the item count from the list so that the two cannot disagree.
 */
#include "app/menu_call.h"

#include "ui/menu_box.h"

namespace app {

int Choose(std::initializer_list<std::string_view> items, int initial, std::string_view title, std::string_view prompt,
           std::string_view topic) {
  return ui::MenuChoice(static_cast<int>(items.size()), initial, items, title, prompt, topic);
}

}  // namespace app
