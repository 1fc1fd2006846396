// The one place the application shell calls the menu box from.
#pragma once

#include <initializer_list>
#include <string_view>

namespace app {

// MenuChoice with the items given in order; returns the chosen item, 1-based.
int Choose(std::initializer_list<std::string_view> items, int initial, std::string_view title, std::string_view prompt,
           std::string_view topic);

}  // namespace app
