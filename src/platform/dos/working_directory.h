// The program's working directory: the one place its files live (setup.cin, vorlbook.fon,
// vorlink.ini, the chat files, downloads by default). It is the current directory when
// that already holds setup.cin or vorlink.ini (a folder kept per setup), else
// $VORLINK_HOME, else ${XDG_DATA_HOME:-$HOME/.local/share}/vorlink. The program changes
// into it at start-up, so every name it uses relative to its directory lands there.
#pragma once

#include <string>

namespace platform {

struct HomeEnvironment {
  std::string VorlinkHome;  // $VORLINK_HOME
  std::string XdgDataHome;  // $XDG_DATA_HOME
  std::string Home;         // $HOME, else the password entry's directory
};

// The directory chosen: "." for the current one; empty when none can be named (no home
// directory at all). A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
std::string ChooseWorkingDirectory(bool here_holds_setup, const HomeEnvironment& env);

// The environment of this process.
HomeEnvironment CurrentHomeEnvironment();

// Chooses the directory, creates what is missing of it with mode 0700 (the dialling
// directory holds passwords) and changes into it. False with a message naming the
// directory when that fails.
bool EnterWorkingDirectory(std::string& error);

}  // namespace platform
