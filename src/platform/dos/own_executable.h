// The bytes of the running program's own executable file (the start-up self-check).
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// False when the file cannot be read.
bool ReadOwnExecutable(std::vector<std::uint8_t>& bytes);

}  // namespace platform
