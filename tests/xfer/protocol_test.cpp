/*
 * Exercises what the transfer engines share, through a minimal engine whose public fields the
 * tests set directly instead of running a transfer. The first tests cover time estimates, progress
 * counts, status hook nesting, user abort and the octal and date conversions. The file tests work
 * in a directory of their own: they open a file, move FilePos themselves after each block, as an
 * engine would, and close it again. Results come back partly as return values and partly through
 * CommError, which a status hook may overwrite while it runs.
 */
#include "xfer/protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include "comm/comm_error.h"
#include "support/loop_port.h"

namespace {

using testsupport::LoopPort;
using xfer::Protocol;

// The smallest engine: enough to drive the framework's shared operations.
class TestEngine : public Protocol {
 public:
  explicit TestEngine(LoopPort& port) : Protocol(port, 0) {}
  void SendCancel() override { ++Cancels; }
  // Counts the calls, so that a test can tell one cancel from a repeated one.
  int Cancels = 0;
};

struct StatusLog {
  // Static because the hook is a plain function with no object to write to; the log outlives a
  // test, so it must be cleared before use.
  static inline std::vector<std::tuple<bool, bool, std::uint16_t>> calls;
  static void Hook(Protocol&, bool starting, bool ending) {
    // Logged before the code is cleared below, so the entry holds what the hook was given.
    calls.emplace_back(starting, ending, CommError);
    CommError = 0;  // as the screen output of a front-end may
  }
};

struct EstimateCase {
  std::uint16_t Cps, BlockLen, Overhead, TurnDelay;
  std::int32_t Bytes, Secs;
};

TEST(ProtocolFramework, EstimateTransferSecs) {
  // The first row can be followed in whole numbers: a block costs 128 + 5 characters plus 240 for
  // the one-second turnaround, 12800 / 373 is 34 percent, that leaves 81 of 240 cps, and 100000 /
  // 81 is 1234. A speed of 0 must give 0 rather than a division by zero.
  const EstimateCase cases[] = {
      {240, 128, 5, 1000, 100000, 1234},  // Xmodem at 2400 bit/s
      {1440, 1024, 5, 0, 100000, 70},     // Ymodem-G at 14400 bit/s
      {240, 128, 5, 1000, 0, 0},
      {0, 1024, 20, 0, 100000, 0},
  };
  LoopPort port;
  TestEngine e(port);
  for (const auto& c : cases) {
    e.CharsPerSec = c.Cps;
    e.BlockLen = c.BlockLen;
    e.BlockOverhead = c.Overhead;
    e.TurnDelay = c.TurnDelay;
    EXPECT_EQ(e.EstimateTransferSecs(c.Bytes), c.Secs) << c.Cps << " cps, " << c.Bytes << " bytes";
  }
}

TEST(ProtocolFramework, BytesTransferredLeavesOutQueuedCharacters) {
  LoopPort port;
  TestEngine e(port);
  e.BlockLen = 128;
  e.BlockOverhead = 5;
  e.BytesTransferred = 1024;
  e.FileSize = 500;
  port.Sent.assign(300, 'x');
  // 300 queued characters hold two whole blocks of 133, whose 10 overhead characters are not file
  // data: 1024 - (300 - 10) = 734.
  EXPECT_EQ(e.GetBytesTransferred(), 734);
  EXPECT_EQ(e.GetBytesRemaining(), 0);  // never below zero
  port.Sent.assign(100, 'x');
  // Less than one whole block is queued, so nothing is taken off.
  EXPECT_EQ(e.GetBytesTransferred(), 1024);
}

TEST(ProtocolFramework, NestedStatusCallsOpenAndCloseOnce) {
  LoopPort port;
  TestEngine e(port);
  e.SetStatusHook(StatusLog::Hook);
  StatusLog::calls.clear();
  e.ShowLastStatus();  // nothing open: no call
  e.ShowFirstStatus();
  e.ShowFirstStatus();
  CommError = comm::kErrTimeout;
  e.ShowLastStatus();
  EXPECT_EQ(CommError, comm::kErrTimeout);  // the hook sees the code but cannot change it
  e.ShowLastStatus();
  // Five calls follow the clear, but the first finds nothing open, which leaves four entries.
  ASSERT_EQ(StatusLog::calls.size(), 4u);
  EXPECT_EQ(StatusLog::calls[0], std::make_tuple(true, false, std::uint16_t{0}));
  // The inner open and the inner close both arrive with the two flags false; the outermost pair
  // alone sets them.
  EXPECT_EQ(StatusLog::calls[1], std::make_tuple(false, false, std::uint16_t{0}));
  EXPECT_EQ(StatusLog::calls[2], std::make_tuple(false, false, comm::kErrTimeout));
  EXPECT_EQ(std::get<1>(StatusLog::calls[3]), true);
}

TEST(ProtocolFramework, UserAbortEndsWith9902) {
  LoopPort port;
  TestEngine e(port);
  e.BeginReceive();
  EXPECT_EQ(e.CheckUserAbort(), 0);
  port.Abort = true;
  EXPECT_EQ(e.CheckUserAbort(), comm::kErrCancelled);
  EXPECT_EQ(CommError, comm::kErrCancelled);  // what the front-end reads
  EXPECT_EQ(e.Cancels, 1);
}

TEST(FileConversions, OctalAndDates) {
  EXPECT_EQ(Protocol::OctalString(0), "000000000000");
  EXPECT_EQ(Protocol::OctalString(8), "000000000010");
  EXPECT_EQ(Protocol::OctalToLong("  0000755 "), 493u);
  // One digit that is not octal voids the whole text; the leading 7 is not kept.
  EXPECT_EQ(Protocol::OctalToLong("789"), 0u);
  // Dates after January 2004 need 11 octal digits; every 32-bit value is taken.
  EXPECT_EQ(Protocol::OctalToLong("14712345670"), 014712345670u);
  EXPECT_EQ(Protocol::OctalToLong("37777777777"), 0xFFFFFFFFu);
  // This is 2 to the power of 32, one more than fits, and gives 0 instead of wrapping.
  EXPECT_EQ(Protocol::OctalToLong("40000000000"), 0u);
  EXPECT_EQ(Protocol::OctalToLong("123456701234"), 0u);
  // The upper word holds the date: 0x0021 is year 0, month 1, day 1, which is 1 January 1980.
  EXPECT_EQ(Protocol::DosToUnixTime(0x00210000), 315532800u);
  EXPECT_EQ(Protocol::UnixToDosTime(315532800u), 0x00210000u);
  // 2026-12-20 20:04:06 round trip (two-second DOS resolution).
  std::uint32_t t = 1797796446;
  // The round trip is exact because t is even; an odd second would come back one lower.
  EXPECT_EQ(Protocol::DosToUnixTime(Protocol::UnixToDosTime(t)), t);
  // Outside what a DOS date holds: clamped to 1980 and to 2107.
  EXPECT_EQ(Protocol::UnixToDosTime(0), 0x00210000u);
  // The top seven bits count years from 1980, so 126 is 2106, where the largest 32-bit Unix time
  // falls.
  EXPECT_EQ(Protocol::UnixToDosTime(0xFFFFFFFFu) >> 25, 126u);
}

class FileLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vorl_file_" +
            std::to_string(std::random_device{}()));  // unique (every worktree shares /tmp), short (paths hold 79)
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Make(const std::string& name, std::size_t size) {
    std::ofstream out(dir_ / name, std::ios::binary);
    // Each byte follows from its position, so a test can check data read from any offset without
    // keeping a copy.
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + 3));
    return (dir_ / name).string();
  }
  std::filesystem::path dir_;
};

struct ReadCase {
  std::size_t FileSize;
  std::uint16_t Block;
  int Call;  // 1-based call that ends the file
  std::uint16_t LastSize;
};

TEST_F(FileLayer, ReadBlockEndsTheFileWhereItEnds) {
  // 8192 bytes are eight full blocks, none of them marked as last, so a ninth call returns 0 bytes
  // with the end. For 1000 bytes, seven blocks of 128 cover 896 and the eighth holds the other
  // 104.
  const ReadCase cases[] = {{0, 1024, 1, 0}, {8192, 1024, 9, 0}, {1000, 128, 8, 104}, {20000, 1024, 20, 544}};
  for (const auto& c : cases) {
    LoopPort port;
    TestEngine e(port);
    e.PathName = Make("r.bin", c.FileSize);
    ASSERT_EQ(e.OpenForReading(), 0);
    std::vector<std::uint8_t> got, block(1024);
    for (int call = 1;; ++call) {
      // The size goes in as the room wanted and comes back as the bytes read, so it is set anew
      // for every call.
      std::uint16_t size = c.Block;
      const xfer::BlockRead read = e.ReadBlock(block.data(), size);
      ASSERT_EQ(read.Code, 0);
      if (call == 3 && c.FileSize == 1000) {
        // The third block of 128 starts at offset 256.
        EXPECT_EQ(block[0], static_cast<std::uint8_t>(256 * 7 + 3));
      }
      got.insert(got.end(), block.begin(), block.begin() + size);
      // Reading does not rely on a running position of its own; without this step the same block
      // would be read again.
      e.FilePos += size;
      if (read.Last) {
        EXPECT_EQ(call, c.Call) << c.FileSize;
        EXPECT_EQ(size, c.LastSize) << c.FileSize;
        if (c.FileSize == 1000) {
          EXPECT_EQ(block[127], 0x1A);  // the pad after the end
        }
        break;
      }
      ASSERT_LT(call, 100);
    }
    ASSERT_EQ(got.size(), c.FileSize);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<std::uint8_t>(i * 7 + 3));
    e.CloseReading();
  }
}

TEST_F(FileLayer, ReadBlockGoingBackAndPastTheEnd) {
  LoopPort port;
  TestEngine e(port);
  e.PathName = Make("r.bin", 1000);
  e.OpenForReading();
  std::uint8_t block[1024];
  std::uint16_t size = 512;
  e.FilePos = 0;
  EXPECT_FALSE(e.ReadBlock(block, size).Last);
  e.FilePos = 512;
  size = 512;
  EXPECT_TRUE(e.ReadBlock(block, size).Last);
  // 1000 - 512 bytes are left, fewer than asked for, so this block is also the last.
  EXPECT_EQ(size, 488);
  e.FilePos = 100;  // a sender going back re-reads from there
  size = 16;
  EXPECT_FALSE(e.ReadBlock(block, size).Last);
  EXPECT_EQ(block[0], static_cast<std::uint8_t>(100 * 7 + 3));
  // Positions past the end of the file, inside and beyond the window, never give a
  // negative size or pad bytes as data.
  for (std::int64_t pos : {1000LL, 5000LL, 8000LL, 9000LL, 0x7FFFFFF0LL}) {
    e.FilePos = pos;
    size = 1024;
    const xfer::BlockRead read = e.ReadBlock(block, size);
    EXPECT_TRUE(read.Last && read.Code == 0) << pos;
    EXPECT_EQ(size, 0) << pos;
  }
}

TEST_F(FileLayer, WriteBlockBuffersAndCloseWritesTheRest) {
  LoopPort port;
  TestEngine e(port);
  std::uint8_t block[1024];
  EXPECT_EQ(e.WriteBlock(block, 10), 103);  // no file open
  e.PathName = (dir_ / "w.bin").string();
  ASSERT_EQ(e.OpenForWriting(), 0);
  std::size_t total = 0;
  for (int i = 0; i < 20; ++i) {
    // The pattern repeats every 251 bytes, which does not divide 1000, so swapped or repeated
    // neighbouring blocks would show.
    for (int k = 0; k < 1000; ++k) block[k] = static_cast<std::uint8_t>(total++ % 251);
    EXPECT_EQ(e.WriteBlock(block, 1000), 0);
    e.FilePos += 1000;
    if (i == 8) {
      // Nine blocks have been handed over, but the ninth is still in memory; the file is complete
      // only after CloseWriting.
      EXPECT_EQ(std::filesystem::file_size(dir_ / "w.bin"), 8000u);  // a full buffer only
    }
  }
  EXPECT_EQ(e.CloseWriting(), 0);
  EXPECT_EQ(e.FileSize, 20000);
  std::ifstream in(dir_ / "w.bin", std::ios::binary);
  std::vector<char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(all.size(), 20000u);
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(static_cast<std::uint8_t>(all[i]), i % 251);
}

TEST_F(FileLayer, ExistingNamesAreRefusedOrRenamed) {
  LoopPort port;
  TestEngine e(port);
  Make("README.TXT", 5);
  // Differs from the file on disk in case alone and must still count as the same name.
  e.PathName = (dir_ / "readme.txt").string();
  e.ExistingFileRule = 0;
  EXPECT_EQ(e.OpenForWriting(), comm::Warning(comm::kErrFileExists));
  EXPECT_FALSE(e.FileOpen);
  e.ExistingFileRule = 1;
  EXPECT_EQ(e.OpenForWriting(), 0);
  // The new name is made by replacing the first character with $, which leaves README.TXT
  // untouched.
  EXPECT_EQ(e.GetFileName(), "$eadme.txt");
  e.CloseWriting();
}

TEST_F(FileLayer, MaskNextFileListsMatchesThenEnds) {
  LoopPort port;
  TestEngine e(port);
  Make("A.ZIP", 1);
  Make("b.zip", 1);
  Make("c.txt", 1);
  e.SetFileMask((dir_ / "*.ZIP").string());
  e.BeginTransmit();
  std::string name;
  ASSERT_TRUE(e.NextFile(name).Found);
  EXPECT_EQ(name, (dir_ / "A.ZIP").string());
  ASSERT_TRUE(e.NextFile(name).Found);
  EXPECT_EQ(name, (dir_ / "b.zip").string());
  // Not found with code 0 means the list is used up; a search that failed from the start carries
  // an error code instead.
  xfer::FileSearch next = e.NextFile(name);
  EXPECT_FALSE(next.Found);
  EXPECT_EQ(next.Code, 0);
  EXPECT_TRUE(name.empty());
  const std::pair<std::string, std::uint16_t> failures[] = {
      {(dir_ / "*.EXE").string(), comm::kErrNoFileMatch},
      {(dir_ / "nodir" / "*.EXE").string(), comm::kErrNoDirectory},
      {"", comm::kErrNoFileMask},
  };
  for (const auto& [mask, code] : failures) {
    e.SetFileMask(mask);
    // Starts the search over for the new mask, since the previous one has already ended.
    e.BeginTransmit();
    next = e.NextFile(name);
    EXPECT_FALSE(next.Found) << mask;
    EXPECT_EQ(next.Code, code) << mask;
  }
}

TEST_F(FileLayer, DestDirIsResolvedInAnyCase) {
  LoopPort port;
  TestEngine e(port);
  std::filesystem::create_directories(dir_ / "down");
  e.SetDestDir((dir_ / "down").string());  // kept upper case, found in lower case
  e.SetReceiveName("NEW.TXT");
  e.ExistingFileRule = 0;
  ASSERT_EQ(e.OpenForWriting(), 0);
  e.CloseWriting();
  // The file must land in the existing directory, not in a new one spelled in upper case.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "down" / "NEW.TXT"));
}

}  // namespace
