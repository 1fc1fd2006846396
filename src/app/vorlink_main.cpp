// vorlink: the terminal program.
#include <string>
#include <vector>

#include "app/program.h"

// Passes the arguments on without argv[0], the program's own name.
int main(int argc, char** argv) {
  std::vector<std::string> parameters(argv + 1, argv + argc);
  return app::VorlinkMain(parameters);
}
