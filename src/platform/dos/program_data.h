// The program's own data files (the help topics vl.hlp and the manual vorli.doc): one in
// the working directory is used first, so a user's own copy wins; else the installed data
// directory, found from the executable's place so that an installed tree can move; else,
// in a build tree, the data built beside the programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where to look after the current directory. None until set: only the programs set it,
// so that tests see the current directory alone.
void SetProgramDataDirs(std::vector<std::string> dirs);
// The installed data directory and the build's data folder, from the executable's place.
std::vector<std::string> DefaultProgramDataDirs();

// The name to open for a data file: the name itself when the current directory holds it,
// when it names a directory of its own, or when no data directory holds it either (so the
// caller's "not found" names it as asked); else the path in the first directory holding it.
std::string ProgramDataPath(std::string_view name);

}  // namespace platform
