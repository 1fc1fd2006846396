/*
 * Prints the code to stderr, then exits with that same code.
 */
#include "platform/run_time_error.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void RunTimeIoError(int code) {
  std::fprintf(stderr, "Runtime error %d\n", code);
  std::exit(code);
}

}  // namespace platform
