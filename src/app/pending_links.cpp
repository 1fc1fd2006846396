// Stand-ins for services whose owners have not landed them yet, so that the programs and
// tests link; each is weak and gives way to the real definition as soon as it exists.
#include "platform/console.h"

namespace platform::console {
__attribute__((weak)) void Stop() {}
}  // namespace platform::console
