// The command line of vorlink: the first parameter, upper-cased, chooses a start option;
// further parameters are ignored; "--version" asks for the name and version; anything
// unrecognised asks for the parameter help.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class StartOption { kNone, kManual, kVorli, kRedetecta, kVersion, kHelp };

StartOption ParseCommandLine(const std::vector<std::string>& parameters);

// "vorlink 2.0B", what --version prints.
std::string VersionLine();

// The nine rows of the parameter help, in code page 860.
std::span<const std::string_view> ParameterHelpRows();
// Shows them on a cleared light-grey-on-black screen from row 1; the cursor ends at
// column 1 of row 10.
void ShowParameterHelp();

}  // namespace app
