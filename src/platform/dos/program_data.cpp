/*
 * Looks a bare file name up in the current directory, then in a process-wide list of directories,
 * in order; the list is empty until SetProgramDataDirs fills it.
 */
#include "platform/dos/program_data.h"

#include "install_layout.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/own_executable.h"

namespace platform {
namespace {

std::vector<std::string>& Dirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

}  // namespace

void SetProgramDataDirs(std::vector<std::string> dirs) { Dirs() = std::move(dirs); }

std::vector<std::string> DefaultProgramDataDirs() {
  const std::string bin = OwnExecutableDirectory();
  // With an empty bin the joined paths would start at the root directory.
  if (bin.empty()) return {};
  return {bin + "/" + kInstalledDataFromBin, bin + "/" + kBuildDataFromBin};
}

std::string ProgramDataPath(std::string_view name) {
  const std::string asked(name);
  if (asked.empty() || asked.find_first_of("/\\:") != std::string::npos || dos::Exists(asked)) return asked;
  for (const std::string& dir : Dirs()) {
    const std::string path = dir + "/" + asked;
    // The path goes back as built, not in the case found on disk, so the caller has to open it
    // through the DOS name matching too.
    if (dos::Exists(path)) return path;  // matched as DOS names are, in any case
  }
  return asked;
}

}  // namespace platform
