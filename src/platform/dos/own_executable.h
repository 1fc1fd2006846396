// The running program's own executable file: its bytes (the start-up self-check) and its
// place (the installed data is found from there).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// False when the file cannot be read.
bool ReadOwnExecutable(std::vector<std::uint8_t>& bytes);
// The directory that holds the running executable (links resolved); empty when unknown.
std::string OwnExecutableDirectory();

}  // namespace platform
