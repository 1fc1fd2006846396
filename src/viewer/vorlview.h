// The stand-alone viewer program: exactly one argument, the file to show.
#pragma once

#include <string>
#include <vector>

namespace viewer {

// Runs the program on its arguments; the exit code is always 0.
int VorlviewMain(const std::vector<std::string>& arguments);

}  // namespace viewer
