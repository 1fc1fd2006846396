// What a sender can ask for against what already stands in the download directory: an
// existing file is never changed, the program's own files and hidden names are never
// written, links are never followed, and only a download this program left incomplete is
// continued.
#include "term/download_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/temp_dir.h"
#include "xfer/dos_path.h"
#include "xfer/partial_record.h"
#include "xfer/zmodem_link.h"

namespace {

namespace fs = std::filesystem;
using zlink::Bytes;

TEST(DownloadNames, ProtectedNames) {
  // Letter case does not matter, a leading dot is enough by itself, and names without an extension
  // are covered too.
  for (const char* n : {"vorlink.ini", "VORLINK.INI", "SETUP.CIN", "vorlbook.fon", "VL.HLP", "VORLI.DOC", "CHAT.1",
                        "chat.10", "TESTE.TXT", "VORLINK", "vorlview", ".bashrc", ".", ".X"})
    EXPECT_TRUE(term::IsProtectedDownloadName(n)) << n;
  // Near misses: the CHAT numbers are protected from 1 to 10 only, and one letter missing or
  // changed makes a name free.
  for (const char* n : {"CHAT.11", "CHAT.0", "SETUP.CI", "README.TXT", "$ORLINK.INI", "A.B.C"})
    EXPECT_FALSE(term::IsProtectedDownloadName(n)) << n;
}

// The first three differ in the sender's FileManagement; kResume turns on crash recovery at the
// sender and kLocalRecovery at the receiver. The test loops from 0 to the last enumerator, so a
// new one must go before it or the loop bound must change.
enum class Request { kClobber, kAppend, kNewer, kResume, kLocalRecovery };
enum class Situation { kAbsent, kPresent, kOwnFile, kDotFile, kSymlink, kOurPartial, kOtherPartial };
enum class Outcome {
  kCreated,  // the file arrives under the offered name
  kBeside,   // the old one stays as it was; the file arrives under the '$' name
  kRefused,  // nothing is written at all
  kResumed,  // our partial download is continued to the whole file
};

// Indexed by the enumerator's value, so the texts must keep the enum's order and number.
const char* Name(Request r) {
  static const char* const names[] = {"replace", "append", "newer", "resume", "local crash recovery"};
  return names[static_cast<int>(r)];
}
const char* Name(Situation s) {
  static const char* const names[] = {"absent",  "present",     "own file",        "dot file",
                                      "symlink", "our partial", "partial not ours"};
  return names[static_cast<int>(s)];
}

// An existing file is continued only if it is our own partial and one side asks for recovery. The
// default covers a plain file, a symlink and a partial that is not ours: whatever the request, the
// new file goes beside them.
Outcome Expected(Request r, Situation s) {
  switch (s) {
    case Situation::kAbsent: return Outcome::kCreated;
    case Situation::kOwnFile:
    case Situation::kDotFile: return Outcome::kRefused;
    case Situation::kOurPartial:
      return r == Request::kResume || r == Request::kLocalRecovery ? Outcome::kResumed : Outcome::kBeside;
    default: return Outcome::kBeside;
  }
}

// Runs all 5 x 7 = 35 combinations, each with its own directory and a new link, so no file or
// record carries over to the next.
TEST(DownloadNames, SenderRequestsAgainstExistingFiles) {
  const Bytes source = zlink::RandomBytes(60000, 7);
  // The true first half of the source, so a continuation from 30000 gives back exactly the whole
  // file.
  const Bytes prefix(source.begin(), source.begin() + 30000);
  const Bytes other = zlink::RandomBytes(30000, 8);
  for (int ri = 0; ri <= static_cast<int>(Request::kLocalRecovery); ++ri) {
    for (int si = 0; si <= static_cast<int>(Situation::kOtherPartial); ++si) {
      const auto r = static_cast<Request>(ri);
      const auto s = static_cast<Situation>(si);
      SCOPED_TRACE(std::string(Name(r)) + " / " + Name(s));
      support::TempDir dir;
      fs::create_directories(dir.path() / "up");
      fs::create_directories(dir.path() / "down");
      // Offered in lower case while the file in place is in upper case, so the clash must be found
      // regardless of case.
      const std::string offered = s == Situation::kOwnFile   ? "vorlink.ini"
                                  : s == Situation::kDotFile ? ".bashrc"
                                                             : "f.bin";
      const fs::path up = dir.path() / "up" / offered;
      zlink::WriteFile(up, source);
      platform::dos::PackedDateTime when;
      // Packed DOS date: years since 1980 from bit 9, month from bit 5, day in the low bits; here
      // 1 January 2020.
      when.Date = (2020 - 1980) << 9 | 1 << 5 | 1;
      platform::dos::SetFileDateTime(up.string(), when);
      // What stands in the download directory beforehand, under the offered name.
      const fs::path there = dir.path() / "down" /
                             (s == Situation::kOwnFile   ? "VORLINK.INI"
                              : s == Situation::kDotFile ? ".bashrc"
                                                         : "F.BIN");
      const fs::path outside = dir.path() / "outside";
      Bytes before;
      const std::string record = (dir.path() / "down" / ".partial").string();
      switch (s) {
        case Situation::kAbsent: break;
        case Situation::kSymlink:
          zlink::WriteFile(outside, other);
          fs::create_symlink(outside, there);
          break;
        case Situation::kOurPartial:
        // Both partials hold the same bytes; only the record and the execute bit set below tell
        // ours apart. The contents alone must therefore not lead to a resume.
        case Situation::kOtherPartial: before = prefix; break;
        default: before = other; break;
      }
      // Stays empty for the absent file and for the symlink, where writing to this path would go
      // through the link.
      if (!before.empty()) {
        zlink::WriteFile(there, before);
        platform::dos::PackedDateTime old;
        // Older than the offered file, so a "newer" request would have grounds to replace it and
        // must still leave it alone.
        old.Date = (2001 - 1980) << 9 | 1 << 5 | 1;
        platform::dos::SetFileDateTime(there.string(), old);
      }
      if (s == Situation::kOurPartial) {
        // Added so that the check after the resume shows the finished file loses it.
        fs::permissions(there, fs::perms::owner_exec, fs::perm_options::add);
        // Notes 30000 bytes present out of 60000, with the time of the sender's file; the lookup
        // after the transfer uses the same name, size and time.
        xfer::PartialRecord(record).Put(
            {"F.BIN", "F.BIN", 30000, 60000, xfer::Protocol::DosToUnixTime(when.Combined())});
      }

      zlink::Link link;
      link.Sender->SetFileMask(up.string());
      link.Receiver->SetDestDir((dir.path() / "down").string());
      link.Receiver->SetAcceptFileHook(term::AcceptDownload);
      link.Receiver->SetPartialRecord(record);
      // Both recovery requests also run with 5, so they differ from kNewer only in the two
      // switches below.
      link.Sender->FileManagement = r == Request::kClobber ? 4 : r == Request::kAppend ? 3 : 5;
      link.Sender->SetCrashRecovery(r == Request::kResume);
      link.Receiver->SetCrashRecovery(r == Request::kLocalRecovery);
      ASSERT_TRUE(link.Run());
      // Holds for refused files as well: a refusal is not a receiver error.
      EXPECT_EQ(link.ReceiverCode, 0);

      const fs::path beside = xfer::DollarName(there.string());
      auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path() / "down")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
      };
      auto executable = [](const fs::path& p) {
        return (fs::status(p).permissions() &
                (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
      };
      switch (Expected(r, s)) {
        case Outcome::kCreated:
          EXPECT_EQ(zlink::ReadFile(there), source);
          EXPECT_FALSE(executable(there));
          break;
        case Outcome::kBeside:
          // For a symlink the target is read, since that is where a write through the link would
          // show.
          EXPECT_EQ(zlink::ReadFile(s == Situation::kSymlink ? outside : there),
                    s == Situation::kSymlink ? other : before);
          EXPECT_EQ(zlink::ReadFile(beside), source);
          EXPECT_FALSE(executable(beside));
          EXPECT_EQ(link.Receiver->GetFileName(), beside.filename().string());  // what the progress window shows
          break;
        case Outcome::kRefused:
          EXPECT_EQ(zlink::ReadFile(there), before);
          // Only the file that was there before: no '$' copy and no partial record may appear.
          EXPECT_EQ(entries().size(), 1u);
          break;
        case Outcome::kResumed:
          EXPECT_EQ(zlink::ReadFile(there), source);
          // Equal contents could also come from a fresh download; the start position proves that
          // only the second half was fetched.
          EXPECT_EQ(link.Receiver->GetInitialFilePos(), 30000);
          EXPECT_FALSE(executable(there));
          // Once the file is whole its record must be gone.
          EXPECT_FALSE(
              xfer::PartialRecord(record).Find("F.BIN", 60000, xfer::Protocol::DosToUnixTime(when.Combined())));
          break;
      }
      if (s == Situation::kSymlink) {
        // An unchanged target is not enough, as the link itself might have been replaced by a
        // regular file.
        EXPECT_TRUE(fs::is_symlink(there));
      }
    }
  }
}

}  // namespace
