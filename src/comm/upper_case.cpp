/*
 * Capitalises a copy, independent of the locale.
 */
#include "comm/upper_case.h"

namespace comm {

std::string UpperCase(std::string_view s) {
  std::string r(s);
  // By reference, so r itself changes.
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

}  // namespace comm
