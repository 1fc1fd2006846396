/*
 * Answers the multitasker queries from variables that start at 0, so both report absent until a
 * test setter changes them.
 */
#include "platform/dos/multitasker.h"

namespace platform::multitasker {
namespace {
std::uint16_t desqview_version = 0;
std::uint16_t windows_ax = 0;
std::uint16_t api_level = 0;
}  // namespace

std::uint8_t DesqviewQuery(std::uint16_t* bx) {
  if (desqview_version == 0) return 0xFF;
  *bx = desqview_version;
  return 0;
}

void DesqviewApiLevel(std::uint16_t bx) { api_level = bx; }

std::uint16_t WindowsQuery() { return windows_ax; }

void SetTestDesqview(std::uint16_t version) { desqview_version = version; }
void SetTestWindows(std::uint8_t major, std::uint8_t minor) {
  // The minor version goes in the high byte: 3 and 10 give 0A03h. Major 0 drops the minor too.
  windows_ax = major == 0 ? 0 : static_cast<std::uint16_t>((minor << 8) | major);
}
std::uint16_t LastDesqviewApiLevel() { return api_level; }

}  // namespace platform::multitasker
