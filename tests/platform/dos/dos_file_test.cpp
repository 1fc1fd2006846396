/*
 * Exercises the DOS-style file layer against real files on the host: name lookup, wildcards,
 * directory search, packed dates, block input and output, error codes and sharing. Each test that
 * touches files first makes a TempDir, and the relative names it then uses are looked up there.
 * Opening, reading, renaming and the like return kOk or a DOS error code, and results come back
 * through pointers or accessors.
 */
#include "platform/dos/dos_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace dos = platform::dos;
namespace fs = std::filesystem;

TEST(DosFileNames, ComponentsMatchCaseInsensitivelyWithEitherSeparator) {
  support::TempDir dir;
  dir.Write("Sub/Chat.1", "x");
  dir.Write("Sub/down/readme.TXT", "y");
  struct Case {
    const char* Dos;
    const char* Host;
  } cases[] = {
      {"CHAT.1", "CHAT.1"},  // nothing by that name here: kept as written
      {"SUB\\CHAT.1", "Sub/Chat.1"},
      {"sub/chat.1", "Sub/Chat.1"},
      {"C:SUB\\DOWN\\README.txt", "Sub/down/readme.TXT"},
      {"sub\\DOWN\\", "Sub/down/"},
      {"SUB\\NEW\\FILE.ZIP", "Sub/NEW/FILE.ZIP"},  // first missing component and the rest as written
      {".\\SUB\\..\\Sub\\CHAT.1", "./Sub/../Sub/Chat.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::HostPath(c.Dos), c.Host) << c.Dos;
  std::string abs = dir.path().string();
  // Mixes a drive letter, the host's absolute path and backslashes: the drive is dropped, and the
  // components after it are matched as in a relative name.
  std::string upper_abs = "C:" + abs + "\\SUB\\chat.1";
  EXPECT_EQ(dos::HostPath(upper_abs), abs + "/Sub/Chat.1");
}

TEST(DosFileNames, ExactMatchWinsOverFoldedOne) {
  support::TempDir dir;
  // Needs a host file system where names that differ only in case are two files.
  dir.Write("chat.1", "lower");
  dir.Write("CHAT.1", "upper");
  EXPECT_EQ(dos::HostPath("CHAT.1"), "CHAT.1");
  // Chat.1 matches neither name exactly; C (0x43) sorts before c (0x63), so CHAT.1 is taken.
  EXPECT_EQ(dos::HostPath("Chat.1"), "CHAT.1");  // first folded match in byte order
}

TEST(DosWildcards, FollowDosRulesOnNameAndExtension) {
  // The name splits at its last dot, so ARQ.TAR.GZ is ARQ.TAR plus GZ and ARQ.* misses it. A ?
  // also matches nothing at the end of a part: VORL?.QWK takes VORL.QWK. A pattern without a dot
  // wants an empty extension, which is why * takes README but not VORLI.QWK.
  struct Case {
    const char* Name;
    const char* Pattern;
    bool Match;
  } cases[] = {
      {"VORLI.QWK", "*.*", true},
      {"README", "*.*", true},
      {"README", "*", true},
      {"VORLI.QWK", "*", false},
      {"vorli.qwk", "VORLI.QWK", true},
      {"VORLI.QWK", "VORL?.QWK", true},
      {"VORL.QWK", "VORL?.QWK", true},
      {"VORLIX.QWK", "VORL?.QWK", false},
      {"A.ZIP", "*.ZI?", true},
      {"A.ZIPX", "*.ZI?", false},
      {"CHAT.10", "CHAT.*", true},
      {"CHAT", "CHAT.*", true},
      {"CHATX.1", "CHAT.*", false},
      {"VL*.HLP", "V*.HLP", true},
      {"ARQ.TAR.GZ", "*.GZ", true},
      {"ARQ.TAR.GZ", "ARQ.*", false},
      {"ARQ.TAR.GZ", "ARQ.TAR.*", true},
      {"FILE.TXT", "F*E.TXT", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos::MatchesDosPattern(c.Name, c.Pattern), c.Match) << c.Name << " ~ " << c.Pattern;
}

TEST(DosFind, ListsMatchingFilesInOrderAndDirectoriesOnlyWhenAsked) {
  support::TempDir dir;
  dir.Write("dl/b.zip", "12345");
  dir.Write("dl/A.ZIP", "1");
  dir.Write("dl/c.txt", "");
  dir.Write("dl/.hidden.zip", "");
  fs::create_directory(dir.path() / "dl" / "sub.zip");

  auto names = [](const char* pattern, std::uint8_t attr) {
    std::vector<std::string> out;
    dos::DosFind f;
    for (int rc = f.First(pattern, attr); rc == dos::kOk; rc = f.Next()) out.push_back(f.Entry().Name);
    return out;
  };
  EXPECT_EQ(names("DL\\*.ZIP", 0), (std::vector<std::string>{"A.ZIP", "b.zip"}));
  // The attribute adds directories to the files instead of selecting them alone; the dot file
  // matches the pattern but stays out both times.
  EXPECT_EQ(names("dl/*.zip", dos::kAttrDirectory), (std::vector<std::string>{"A.ZIP", "b.zip", "sub.zip"}));

  dos::DosFind f;
  ASSERT_EQ(f.First("DL\\B.ZIP"), dos::kOk);
  EXPECT_EQ(f.Entry().Size, 5);
  EXPECT_EQ(f.Entry().Attr & dos::kAttrDirectory, 0);
  // Running out after a match is kNoMoreFiles, while a search that finds nothing from the start is
  // kFileNotFound and a missing directory kPathNotFound.
  EXPECT_EQ(f.Next(), dos::kNoMoreFiles);
  EXPECT_EQ(f.First("DL\\*.EXE"), dos::kFileNotFound);
  EXPECT_EQ(f.First("NODIR\\*.*"), dos::kPathNotFound);
}

TEST(DosDates, PackedFromLocalTimeAndBack) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 15;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 23;
  // Lets mktime decide whether summer time applies on that day.
  tm.tm_isdst = -1;
  std::int64_t t = std::mktime(&tm);
  dos::PackedDateTime p = dos::PackUnixTime(t);
  EXPECT_EQ(p.Date, (44 << 9) | (3 << 5) | 15);
  // Seconds are stored halved: 23 / 2 = 11, which unpacks to 22, one second before t. The date
  // above counts years from 1980, so 2024 is 44.
  EXPECT_EQ(p.Time, (13 << 11) | (45 << 5) | 11);
  EXPECT_EQ(dos::UnpackToUnixTime(p), t - 1);  // two-second resolution
  EXPECT_EQ(dos::PackUnixTime(0).Date, 0x21);  // before 1980: the first DOS day
  EXPECT_EQ(dos::PackUnixTime(0).Time, 0);
}

TEST(DosFile, BlockIoSeekTruncateAndDate) {
  support::TempDir dir;
  dos::DosFile f;
  ASSERT_EQ(f.Create("DATA.BIN"), dos::kOk);
  ASSERT_EQ(f.Write("0123456789", 10), dos::kOk);
  EXPECT_EQ(f.Size(), 10);
  ASSERT_EQ(f.Seek(4), dos::kOk);
  ASSERT_EQ(f.Truncate(), dos::kOk);
  EXPECT_EQ(f.Size(), 4);
  ASSERT_EQ(f.Seek(1), dos::kOk);
  char buf[16];
  std::size_t got = 0;
  ASSERT_EQ(f.Read(buf, sizeof buf, &got), dos::kOk);
  // Truncate cut the file at the seek position, 4, leaving 0123; asking for 16 bytes from offset 1
  // returns the 3 that remain, and the next read succeeds with a count of 0.
  EXPECT_EQ(std::string(buf, got), "123");
  ASSERT_EQ(f.Read(buf, sizeof buf, &got), dos::kOk);
  EXPECT_EQ(got, 0u);
  dos::PackedDateTime when{static_cast<std::uint16_t>((20 << 9) | (7 << 5) | 4),
                           static_cast<std::uint16_t>((8 << 11) | (30 << 5))};
  ASSERT_EQ(f.SetDateTime(when), dos::kOk);
  // The stamp is set after the last write; reading it back by name shows that Close leaves it as
  // set.
  ASSERT_EQ(f.Close(), dos::kOk);
  dos::PackedDateTime back;
  ASSERT_EQ(dos::GetFileDateTime("data.bin", &back), dos::kOk);
  EXPECT_EQ(back.Combined(), when.Combined());
  EXPECT_EQ(f.Read(buf, 1, &got), dos::kInvalidHandle);
}

TEST(DosFile, ErrorsAreDosCodes) {
  support::TempDir dir;
  dir.Write("A.TXT", "a");
  dir.Write("B.TXT", "b");
  fs::create_directory(dir.path() / "DIR");
  dos::DosFile f;
  EXPECT_EQ(f.Open("MISSING.TXT"), dos::kFileNotFound);
  // A missing last component is kFileNotFound, a missing directory before it kPathNotFound.
  EXPECT_EQ(f.Open("NODIR\\MISSING.TXT"), dos::kPathNotFound);
  EXPECT_EQ(f.Open("dir"), dos::kAccessDenied);
  EXPECT_EQ(f.Open("a.txt", 7), dos::kInvalidAccess);
  EXPECT_EQ(f.CreateNew("A.TXT"), dos::kFileExists);
  EXPECT_EQ(dos::Rename("a.txt", "B.TXT"), dos::kAccessDenied);  // never replaces
  EXPECT_EQ(dir.Read("B.TXT"), "b");
  EXPECT_EQ(dos::Rename("A.TXT", "C.TXT"), dos::kOk);
  EXPECT_EQ(dir.Read("C.TXT"), "a");
  EXPECT_EQ(dos::Rename("A.TXT", "D.TXT"), dos::kFileNotFound);
  EXPECT_EQ(dos::Delete("c.txt"), dos::kOk);
  EXPECT_FALSE(dos::Exists("C.TXT"));
  EXPECT_EQ(dos::Delete("C.TXT"), dos::kFileNotFound);
  EXPECT_GT(dos::FreeSpace(), 0);
  EXPECT_EQ(dos::FreeSpace("NODIR"), -1);
}

TEST(DosFile, SharingModes) {
  support::TempDir dir;
  dir.Write("SETUP.CIN", "x");
  dos::DosFile shared1, shared2, exclusive;
  ASSERT_EQ(shared1.Open("setup.cin", dos::kSharedReadWrite), dos::kOk);
  EXPECT_EQ(shared2.Open("SETUP.CIN", dos::kSharedRead), dos::kOk);
  EXPECT_EQ(exclusive.Open("SETUP.CIN", dos::kAccessReadWrite | dos::kShareDenyAll), dos::kSharingViolation);
  // The refusal above came while these two held the file, so they are closed before the next
  // exclusive open.
  shared1.Close();
  shared2.Close();
  ASSERT_EQ(exclusive.Open("SETUP.CIN", dos::kAccessReadWrite | dos::kShareDenyWrite), dos::kOk);
  EXPECT_EQ(shared1.Open("SETUP.CIN"), dos::kSharingViolation);
}
