// Weak stand-ins for services whose owners have not landed them yet; each gives way to the
// real definition as soon as that links in. Delete each one when its owner lands it.
#include "app/pending_links.h"

namespace dial {
__attribute__((weak)) void DirectoryScreen() {}
}  // namespace dial
