// vorlview: shows one text file with the viewer.
#include <string>
#include <vector>

#include "viewer/vorlview.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return viewer::VorlviewMain(arguments);
}
