/*
 * Keeps the one hot-key table, created on the first call.
 */
#include "term/terminal_actions.h"

namespace term {

TerminalActions& Actions() {
  static TerminalActions actions;
  return actions;
}

}  // namespace term
