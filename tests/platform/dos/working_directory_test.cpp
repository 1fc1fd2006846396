/*
 * Checks how the program picks its working directory and then enters it. The first test feeds
 * made-up environments to the pure choice function; the others change the real environment and
 * current directory and call EnterWorkingDirectory. They rely on the temporary directory being
 * current once it is made, and on ScopedEnv to restore the variables at the end of the scope.
 */
#include "platform/dos/working_directory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

TEST(WorkingDirectory, ChoiceFollowsSetupHereThenVorlinkHomeThenXdgThenHome) {
  struct Case {
    const char* What;
    bool Here;
    // The values stand in the order VORLINK_HOME, XDG_DATA_HOME, HOME, and an empty string means
    // there is nothing to use.
    platform::HomeEnvironment Env;
    const char* Expected;
  } cases[] = {
      {"setup here wins over everything", true, {"/v", "/x", "/h"}, "."},
      {"VORLINK_HOME over XDG", false, {"/v", "/x", "/h"}, "/v"},
      {"XDG_DATA_HOME", false, {"", "/x", "/h"}, "/x/vorlink"},
      {"relative XDG_DATA_HOME is ignored", false, {"", "rel", "/h"}, "/h/.local/share/vorlink"},
      {"HOME alone", false, {"", "", "/h"}, "/h/.local/share/vorlink"},
      {"HOME with a trailing slash", false, {"", "", "/h/"}, "/h/.local/share/vorlink"},
      {"nothing to go by", false, {"", "", ""}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ChooseWorkingDirectory(c.Here, c.Env), c.Expected) << c.What;
}

// Sets or clears environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  // A null value clears the variable. The old value is copied before the change, with nullopt
  // recording that it was unset, which differs from being empty.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Undoing in reverse keeps repeated changes right: after setting HOME to a and then b, the saved
  // values are the original and a, so a is put back first and the original last.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Masks out the set-uid, set-gid and sticky bits, since a new directory may inherit set-gid from
// its parent and would then fail an exact comparison.
fs::perms Perms(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

TEST(WorkingDirectory, FirstUseCreatesTheHomeOwnerOnlyAndEntersIt) {
  support::TempDir dir;
  const fs::path start = dir.path() / "elsewhere";
  fs::create_directory(start);
  fs::current_path(start);
  ScopedEnv env;
  // Any value inherited from the caller's environment would win over XDG_DATA_HOME.
  env.Set("VORLINK_HOME", nullptr);
  env.Set("XDG_DATA_HOME", (dir.path() / "data").c_str());
  env.Set("HOME", (dir.path() / "home").c_str());

  std::string error;
  ASSERT_TRUE(platform::EnterWorkingDirectory(error)) << error;
  const fs::path home = dir.path() / "data" / "vorlink";
  EXPECT_EQ(fs::current_path(), home);
  EXPECT_EQ(Perms(home), fs::perms::owner_all);
  EXPECT_EQ(Perms(dir.path() / "data"), fs::perms::owner_all);  // made on the way, also private

  // An existing home keeps the permissions its owner gave it.
  fs::permissions(home, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // Leaves the home that the first call entered, so the second call has to find and enter it
  // again.
  fs::current_path(start);
  ASSERT_TRUE(platform::EnterWorkingDirectory(error)) << error;
  EXPECT_EQ(fs::current_path(), home);
  EXPECT_EQ(Perms(home), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST(WorkingDirectory, AFolderWithItsOwnSetupStaysAndVorlinkHomeOtherwiseWins) {
  support::TempDir dir;
  ScopedEnv env;
  env.Set("VORLINK_HOME", (dir.path() / "vh").c_str());
  env.Set("XDG_DATA_HOME", (dir.path() / "data").c_str());
  std::string error;
  for (const char* file : {"SETUP.CIN", "vorlink.ini"}) {
    const fs::path folder = dir.path() / (std::string("with-") + file);
    fs::create_directory(folder);
    fs::current_path(folder);
    // Write takes a path relative to the temporary root, hence the folder name in front.
    dir.Write(folder.filename().string() + "/" + file, "x");
    ASSERT_TRUE(platform::EnterWorkingDirectory(error)) << error;
    EXPECT_EQ(fs::current_path(), folder) << file;
  }
  // The root itself has no setup file, only subfolders that do, so VORLINK_HOME decides here.
  fs::current_path(dir.path());
  ASSERT_TRUE(platform::EnterWorkingDirectory(error)) << error;
  EXPECT_EQ(fs::current_path(), dir.path() / "vh");
  // The location that lost the choice must not be created as a side effect.
  EXPECT_FALSE(fs::exists(dir.path() / "data"));
}

TEST(WorkingDirectory, AFileInTheWayIsReportedAndNothingIsEntered) {
  support::TempDir dir;
  dir.Write("home", "not a folder");
  ScopedEnv env;
  env.Set("VORLINK_HOME", (dir.path() / "home").c_str());
  std::string error;
  EXPECT_FALSE(platform::EnterWorkingDirectory(error));
  EXPECT_NE(error.find((dir.path() / "home").string()), std::string::npos) << error;
  EXPECT_EQ(fs::current_path(), dir.path());
}

}  // namespace
