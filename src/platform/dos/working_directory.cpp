/*
 * Settles which directory the process works in and moves it there. EnterWorkingDirectory probes
 * the current directory, takes a snapshot of the environment and passes both to
 * ChooseWorkingDirectory, which decides from its arguments alone. Missing folders are made before
 * the chdir, and a failure at any step leaves the current directory unchanged.
 */
#include "platform/dos/working_directory.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_file.h"

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// mkdir -p with mode 0700 for every folder it makes; folders that exist are left as they are.
bool MakeDirectories(const std::string& path, std::string& error) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    // Acts only where a component ends: "/a/b" makes "/a" at 2 and "/a/b" at 4. Starting at 1
    // skips the leading slash.
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) == 0 || errno == EEXIST) continue;
    error = part + ": " + std::strerror(errno);
    return false;
  }
  // EEXIST is also what mkdir reports for a plain file, so the final path is checked here; stat
  // follows links, so a link to a directory passes.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = path + ": not a directory";
    return false;
  }
  return true;
}

}  // namespace

std::string ChooseWorkingDirectory(bool here_holds_setup, const HomeEnvironment& env) {
  if (here_holds_setup) return ".";
  if (!env.VorlinkHome.empty()) return env.VorlinkHome;
  if (!env.XdgDataHome.empty() && env.XdgDataHome.front() == '/') return env.XdgDataHome + "/vorlink";
  if (env.Home.empty()) return "";
  return env.Home + (env.Home.back() == '/' ? "" : "/") + ".local/share/vorlink";
}

HomeEnvironment CurrentHomeEnvironment() {
  HomeEnvironment env{Env("VORLINK_HOME"), Env("XDG_DATA_HOME"), Env("HOME")};
  if (env.Home.empty()) {
    // getpwuid's result lives in storage that later calls may overwrite, so the path is copied out
    // now.
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) env.Home = pw->pw_dir;
  }
  return env;
}

bool EnterWorkingDirectory(std::string& error) {
  // setup.cin is named as DOS names are (any case); vorlink.ini is read under its exact name.
  const bool here = dos::Exists("setup.cin") || ::access("vorlink.ini", F_OK) == 0;
  const std::string dir = ChooseWorkingDirectory(here, CurrentHomeEnvironment());
  if (dir.empty()) {
    error = "no home directory: set HOME or VORLINK_HOME";
    return false;
  }
  if (dir == ".") return true;
  if (!MakeDirectories(dir, error)) return false;
  if (::chdir(dir.c_str()) != 0) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace platform
