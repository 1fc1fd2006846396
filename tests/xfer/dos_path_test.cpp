/*
 * Checks against a table how DOS names split into directory and file part, and how joining an
 * empty name readies a directory for appending.
 */
#include "xfer/dos_path.h"

#include <gtest/gtest.h>

#include <string>

namespace xfer {
namespace {

TEST(DosPath, PiecesOfAName) {
  struct Case {
    const char* In;
    const char* Path;
    const char* File;
    const char* Joined;  // JoinPath(in, ""): the directory ready for a name
  } cases[] = {
      {"C:\\DIR\\FILE.TXT", "C:\\DIR", "FILE.TXT", "C:\\DIR\\FILE.TXT\\"},
      {"C:\\FILE", "C:\\", "FILE", "C:\\FILE\\"},
      {"C:FILE", "C:", "FILE", "C:FILE\\"},
      {"\\FILE", "\\", "FILE", "\\FILE\\"},
      {"FILE", "", "FILE", "FILE\\"},
      {"C:", "C:", "", "C:"},
      {"C:\\DIR\\", "C:\\DIR", "", "C:\\DIR\\"},
      {"", "", "", ""},
      {"dl/sub/file.txt", "dl/sub", "file.txt", "dl/sub/file.txt/"},  // a host path typed by the user
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JustPathName(c.In), c.Path) << c.In;
    EXPECT_EQ(JustFileName(c.In), c.File) << c.In;
    EXPECT_EQ(JoinPath(c.In, ""), c.Joined) << c.In;
  }
  // The 80-character file part comes back cut to 64.
  EXPECT_EQ(JustFileName("A:\\" + std::string(80, 'x')).size(), 64u);
}

}  // namespace
}  // namespace xfer
