// Whole transfers between this engine's sender and receiver on an in-process line.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "platform/dos/dos_file.h"
#include "zmodem_link.h"

namespace {

namespace fs = std::filesystem;
using namespace zlink;
using xfer::ZmodemProtocol;

class ZmodemTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vorl_zt_" +
             std::to_string(std::random_device{}()));  // unique (every worktree shares /tmp), short (paths hold 79)
    fs::remove_all(root_);
    fs::create_directories(root_ / "up");
    fs::create_directories(root_ / "down");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path Up(const std::string& n) const { return root_ / "up" / n; }
  fs::path Down(const std::string& n) const { return root_ / "down" / n; }
  void Prepare(Link& link, const std::string& mask) {
    link.Sender->SetFileMask((root_ / "up" / mask).string());
    link.Receiver->SetDestDir((root_ / "down").string());
  }
  static void SetDate(const fs::path& p, int year) {
    platform::dos::PackedDateTime when;
    when.Date = static_cast<std::uint16_t>((year - 1980) << 9 | 1 << 5 | 1);
    platform::dos::SetFileDateTime(p.string(), when);
  }
  fs::path root_;
};

TEST_F(ZmodemTransfer, BatchArrivesIdentical) {
  const std::pair<const char*, std::size_t> files[] = {
      {"a.bin", 100000}, {"EMPTY.TXT", 0}, {"c.dat", 1}, {"d.dat", 8192}, {"e.dat", 1025}};
  for (auto& [name, size] : files) WriteFile(Up(name), RandomBytes(size, static_cast<unsigned>(size)));
  SetDate(Up("a.bin"), 2025);
  Link link;
  Prepare(link, "*.*");
  ASSERT_TRUE(link.Run());
  EXPECT_EQ(link.SenderCode, 0);
  EXPECT_EQ(link.ReceiverCode, 0);
  for (auto& [name, size] : files) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ReadFile(Down(upper)), RandomBytes(size, static_cast<unsigned>(size))) << name;
  }
  // The sender's date travels with the file.
  platform::dos::PackedDateTime when;
  platform::dos::GetFileDateTime(Down("A.BIN").string(), &when);
  EXPECT_EQ(when.Date >> 9, 2025 - 1980);
}

// The management options decide only whether an offered file is taken at all; an existing
// file is never changed (what is taken beside it gets the '$' name). Crash recovery is not
// given a file this program did not leave incomplete.
struct ManagementCase {
  const char* What;
  std::uint8_t Management;
  bool CrashRecovery;
  int ExistingYear;          // 0: no existing file
  std::size_t ExistingSize;  // the existing file is a prefix of the offered one
  enum { kCreated, kSkipped, kBeside } Outcome;
};

TEST_F(ZmodemTransfer, ManagementOptionsDecideWhetherAFileIsTaken) {
  const ManagementCase cases[] = {
      {"ZMNEW, older copy", 5, false, 2001, 50, ManagementCase::kBeside},
      {"ZMNEW, newer copy", 5, false, 2030, 50, ManagementCase::kSkipped},
      {"ZF1 0 means ZMNEW", 0, false, 2030, 50, ManagementCase::kSkipped},
      {"ZMCLOB", 4, false, 2030, 50, ManagementCase::kBeside},
      {"ZMPROT", 7, false, 2001, 50, ManagementCase::kSkipped},
      {"ZMPROT, absent", 7, false, 0, 0, ManagementCase::kCreated},
      {"ZMAPND", 3, false, 2030, 100, ManagementCase::kBeside},
      {"crash recovery, a file not left by us", 4, true, 2030, 30000, ManagementCase::kBeside},
      {"skip if absent", 0x80 | 4, false, 0, 0, ManagementCase::kSkipped},
  };
  const Bytes source = RandomBytes(60000, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(root_ / "down");
    fs::create_directories(root_ / "down");
    WriteFile(Up("f.bin"), source);
    SetDate(Up("f.bin"), 2020);
    Bytes old(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(c.ExistingSize));
    if (c.ExistingYear) {
      WriteFile(Down("F.BIN"), old);
      SetDate(Down("F.BIN"), c.ExistingYear);
    }
    Link link;
    Prepare(link, "f.bin");
    link.Sender->FileManagement = c.Management;
    link.Receiver->SetCrashRecovery(c.CrashRecovery);
    link.Receiver->SetPartialRecord((root_ / "down" / ".partial").string());
    ASSERT_TRUE(link.Run());
    EXPECT_EQ(link.SenderCode, 0);
    EXPECT_EQ(link.ReceiverCode, 0);
    Bytes got = fs::exists(Down("F.BIN")) ? ReadFile(Down("F.BIN")) : Bytes{};
    EXPECT_EQ(got, c.Outcome == ManagementCase::kCreated ? source : old);
    EXPECT_EQ(fs::exists(Down("$.BIN")), c.Outcome == ManagementCase::kBeside);
    if (c.Outcome == ManagementCase::kBeside) {
      EXPECT_EQ(ReadFile(Down("$.BIN")), source);
    }
    EXPECT_EQ(link.Receiver->GetInitialFilePos(), 0);
  }
}

TEST_F(ZmodemTransfer, FailedFinalWriteIsAnError) {
  // A file size limit of 2000 bytes for this process: the buffered tail of a 3000-byte
  // file fails at close as on a full disk.
  WriteFile(Up("full"), RandomBytes(3000, 3));
  Link link;
  link.Sender->SetFileMask(Up("full").string());
  link.Receiver->SetDestDir((root_ / "down").string());
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 2000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool done = link.Run();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(done);
  EXPECT_EQ(link.ReceiverCode, 101);
  EXPECT_EQ(link.SenderCode, comm::kErrCancelled);  // the receiver cancelled
}

TEST_F(ZmodemTransfer, EscAbortsAndKeepsThePartialFile) {
  WriteFile(Up("big.bin"), RandomBytes(300000, 5));
  Link link;
  Prepare(link, "big.bin");
  link.OnPass = [&](int) {
    if (link.Receiver->BytesTransferred > 100000) link.RxPort.Abort = true;
  };
  ASSERT_TRUE(link.Run());
  EXPECT_EQ(link.ReceiverCode, comm::kErrCancelled);
  EXPECT_EQ(link.SenderCode, comm::kErrCancelled);
  EXPECT_GT(fs::file_size(Down("BIG.BIN")), 90000u);
  EXPECT_LT(fs::file_size(Down("BIG.BIN")), 300000u);
}

// A noisy line: bytes corrupted, dropped or doubled at a fixed rate. Every file either
// arrives identical or the transfer ends with an error code.
TEST_F(ZmodemTransfer, NoisyLineNeverGivesADifferentFile) {
  const Bytes source = RandomBytes(150000, 11);
  WriteFile(Up("n.bin"), source);
  int identical = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    fs::remove_all(root_ / "down");
    fs::create_directories(root_ / "down");
    std::mt19937 rng(seed);
    Link link;
    Prepare(link, "n.bin");
    const unsigned rate = seed <= 6 ? 3000 : 300;  // one fault per `rate` bytes
    link.Filter = [&](std::uint8_t b, std::deque<std::uint8_t>& out) {
      unsigned r = rng() % (rate * 3);
      if (r == 0) return;                                                  // dropped
      if (r == 1) b = static_cast<std::uint8_t>(b ^ (1u << (rng() % 8)));  // corrupted
      out.push_back(b);
      if (r == 2) out.push_back(b);  // doubled
    };
    link.BackFilter = link.Filter;  // the receiver's headers suffer as well
    ASSERT_TRUE(link.Run());
    if (link.ReceiverCode == 0) {
      const Bytes got = ReadFile(Down("N.BIN"));
      std::size_t same = 0;
      while (same < got.size() && same < source.size() && got[same] == source[same]) ++same;
      EXPECT_TRUE(got == source) << "size " << got.size() << ", first difference at " << same;
      ++identical;
    } else {
      EXPECT_NE(link.ReceiverCode, 0);
    }
  }
  EXPECT_GE(identical, 6);  // the light noise is always recovered from
}

}  // namespace
