/*
 * Checks the order in which a program data file is looked up, and where the default folders are.
 * The fixture registers two scratch folders through a setting that outlives the test object, so
 * its destructor clears them again. The lookup test adds copies from lowest to highest priority
 * without removing any, so each new file must displace the previous answer.
 */
#include "platform/dos/program_data.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

class ProgramData : public ::testing::Test {
 protected:
  ProgramData() {
    installed_ = (dir_.path() / "share").string();
    built_ = (dir_.path() / "build").string();
    platform::SetProgramDataDirs({installed_, built_});
  }
  ~ProgramData() override { platform::SetProgramDataDirs({}); }
  support::TempDir dir_;
  std::string installed_, built_;
};

TEST_F(ProgramData, WorkingDirectoryThenInstalledThenBuildThenTheNameAsAsked) {
  dir_.Write("build/vorli.doc", "b");
  EXPECT_EQ(platform::ProgramDataPath("vorli.doc"), built_ + "/vorli.doc");
  dir_.Write("share/vorli.doc", "i");
  EXPECT_EQ(platform::ProgramDataPath("vorli.doc"), installed_ + "/vorli.doc");
  // The disk holds only the lower-case name, so the match ignores case while the result keeps the
  // spelling asked for.
  EXPECT_EQ(platform::ProgramDataPath("VORLI.DOC"), installed_ + "/VORLI.DOC");  // opens in any case
  dir_.Write("vorli.doc", "own");
  EXPECT_EQ(platform::ProgramDataPath("vorli.doc"), "vorli.doc");
  EXPECT_EQ(platform::ProgramDataPath("vl.hlp"), "vl.hlp");  // nowhere: the not-found names it
  dir_.Write("share/sub/x.txt", "i");
  EXPECT_EQ(platform::ProgramDataPath("sub/x.txt"), "sub/x.txt");  // a path of the user's own
}

TEST(ProgramDataDirs, FoundFromTheExecutablesPlace) {
  const std::vector<std::string> dirs = platform::DefaultProgramDataDirs();
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_TRUE(fs::equivalent(fs::path(dirs[1]), fs::path(VORL_BINARY_DIR) / "data"));  // tests run from the build
  EXPECT_NE(dirs[0].find("share/vorlink"), std::string::npos) << dirs[0];
}

}  // namespace
