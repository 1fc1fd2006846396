// Alt-B: the scrollback full screen, 24 lines at a time, with a status row. The terminal's
// screen is put back exactly as it was when the view closes; meanwhile it stays live.
#pragma once

#include <functional>

namespace term {

// Runs until Esc (or Alt-B). Whenever `waiting` says the line has something for the
// terminal, `live` is called with the terminal's own screen in place, so that received text
// keeps reaching it (and its new scrollback lines reach the view); when it returns false
// the view closes at once.
void ViewScrollback(const std::function<bool()>& waiting, const std::function<bool()>& live);

}  // namespace term
