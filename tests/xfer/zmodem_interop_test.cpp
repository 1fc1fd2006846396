// Zmodem against lrzsz on an exec pty line: every file byte-compared.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "support/peer_line.h"
#include "zmodem_link.h"

namespace {

namespace fs = std::filesystem;
using namespace zlink;
using xfer::ZmodemProtocol;

bool HaveLrzsz() { return fs::exists("/usr/bin/sz") && fs::exists("/usr/bin/rz"); }

class ZmodemInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
    root_ = fs::temp_directory_path() /
            ("vorl_zi_" +
             std::to_string(std::random_device{}()));  // unique (every worktree shares /tmp), short (paths hold 79)
    fs::remove_all(root_);
    fs::create_directories(root_ / "up");
    fs::create_directories(root_ / "down");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Receives with this engine what `command` (run in the upload folder) sends.
  std::uint16_t Receive(const std::string& command, bool crash_recovery = false, std::int64_t abort_after = 0) {
    zpeer::PeerLine peer("cd " + (root_ / "up").string() + " && " + command);
    if (!peer.ok()) return 0xFFFF;
    peer.Limit(120000);
    auto z = ZmodemProtocol::Make(peer.line());
    z->SetDestDir((root_ / "down").string());
    z->SetCrashRecovery(crash_recovery);
    z->SetPartialRecord((root_ / "down" / ".partial").string());
    // sz now and then ends without the two letters O after the ZFIN exchange; the engine
    // then sends ZFIN twice more, FinWait apart, and ends well. 2 s keeps that short here.
    z->FinWait = 36;
    if (abort_after > 0) {
      static ZmodemProtocol* engine;
      static std::int64_t limit;
      engine = z.get();
      limit = abort_after;
      peer.port().SetAbortCheck([] { return engine->BytesTransferred > limit; });
    }
    z->Receive();
    const std::uint16_t code = CommError;
    if (abort_after > 0) after_abort_ = BytesWithinSeconds(peer.port(), 2);
    return code;
  }
  // What arrives on the line within that many seconds (the terminal would show it).
  static long BytesWithinSeconds(comm::SerialPort& port, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long n = 0;
    while (std::chrono::steady_clock::now() < end) {
      std::uint8_t c = 0;
      if (port.CharReady()) {
        port.GetChar(c);
        ++n;
      } else {
        platform::IdleWait(5);
      }
    }
    return n;
  }
  long after_abort_ = -1;
  // Sends the mask with this engine to `rz` running in the download folder.
  std::uint16_t Send(const std::string& mask) {
    zpeer::PeerLine peer("cd " + (root_ / "down").string() + " && exec rz -q");
    if (!peer.ok()) return 0xFFFF;
    peer.Limit(120000);
    auto z = ZmodemProtocol::Make(peer.line());
    z->SetFileMask((root_ / "up" / mask).string());
    z->Transmit();
    return CommError;
  }
  fs::path Up(const std::string& n) const { return root_ / "up" / n; }
  fs::path Down(const std::string& n) const { return root_ / "down" / n; }
  fs::path root_;
};

TEST_F(ZmodemInterop, ReceivesOneFile) {
  WriteFile(Up("one.bin"), RandomBytes(300000, 1));
  EXPECT_EQ(Receive("exec sz -q one.bin"), 0);
  EXPECT_EQ(ReadFile(Down("ONE.BIN")), RandomBytes(300000, 1));
}

TEST_F(ZmodemInterop, ReceivesABatchWithAnEmptyFileAndDirectories) {
  fs::create_directories(Up("sub/Deep"));
  WriteFile(Up("a.dat"), RandomBytes(70000, 2));
  WriteFile(Up("empty.txt"), {});
  WriteFile(Up("sub/Deep/MixedCase.txt"), RandomBytes(5000, 3));
  // -f sends the path as given: the directories are dropped on this side.
  EXPECT_EQ(Receive("exec sz -q -f a.dat empty.txt sub/Deep/MixedCase.txt"), 0);
  EXPECT_EQ(ReadFile(Down("A.DAT")), RandomBytes(70000, 2));
  ASSERT_TRUE(fs::exists(Down("EMPTY.TXT")));
  EXPECT_EQ(fs::file_size(Down("EMPTY.TXT")), 0u);
  EXPECT_EQ(ReadFile(Down("MIXEDCASE.TXT")), RandomBytes(5000, 3));
}

TEST_F(ZmodemInterop, ReceivesWithEveryControlCharacterEscaped) {
  Bytes controls;
  for (int i = 0; i < 40000; ++i) controls.push_back(static_cast<std::uint8_t>(i % 64 < 32 ? i % 32 : 0x80 + i % 32));
  WriteFile(Up("ctl.bin"), controls);
  EXPECT_EQ(Receive("exec sz -q -e ctl.bin"), 0);
  EXPECT_EQ(ReadFile(Down("CTL.BIN")), controls);
}

TEST_F(ZmodemInterop, ResumesAnInterruptedFile) {
  const Bytes source = RandomBytes(2000000, 4);
  WriteFile(Up("big.bin"), source);
  EXPECT_EQ(Receive("sz -q big.bin; printf FIM", false, 400000), comm::kErrCancelled);
  // sz's data in flight when it read the cancel was taken off the line (about 10 KB on a
  // pty, far more through a BBS's telnet server); a little slack for a sender held up by a
  // busy machine.
  EXPECT_LT(after_abort_, 2048);
  ASSERT_TRUE(fs::exists(Down("BIG.BIN")));
  const auto partial = fs::file_size(Down("BIG.BIN"));
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, source.size());
  EXPECT_EQ(Receive("exec sz -q big.bin", true), 0);
  EXPECT_EQ(ReadFile(Down("BIG.BIN")), source);
}

TEST_F(ZmodemInterop, ReceivesTwentyMegabytes) {
  const Bytes source = RandomBytes(20 << 20, 5);
  WriteFile(Up("twenty.bin"), source);
  EXPECT_EQ(Receive("exec sz -q twenty.bin"), 0);
  EXPECT_TRUE(ReadFile(Down("TWENTY.BIN")) == source);
}

TEST_F(ZmodemInterop, SendsOneFileAndAWildcardBatch) {
  WriteFile(Up("single.bin"), RandomBytes(250000, 6));
  EXPECT_EQ(Send("single.bin"), 0);
  EXPECT_EQ(ReadFile(Down("single.bin")), RandomBytes(250000, 6));
  fs::remove_all(root_ / "down");
  fs::create_directories(root_ / "down");
  WriteFile(Up("b1.zip"), RandomBytes(1000, 7));
  WriteFile(Up("B2.ZIP"), RandomBytes(100000, 8));
  WriteFile(Up("b3.zip"), {});
  EXPECT_EQ(Send("*.zip"), 0);
  EXPECT_EQ(ReadFile(Down("b1.zip")), RandomBytes(1000, 7));
  EXPECT_EQ(ReadFile(Down("b2.zip")), RandomBytes(100000, 8));
  EXPECT_TRUE(fs::exists(Down("b3.zip")));
  EXPECT_FALSE(fs::exists(Down("single.bin")));
}

// A noisy line between sz and this receiver: sz's output passes a filter that corrupts,
// drops or doubles bytes. The file either arrives identical or the transfer fails.
TEST_F(ZmodemInterop, NoisyLineFromSz) {
  const Bytes source = RandomBytes(400000, 9);
  WriteFile(Up("noisy.bin"), source);
  const std::string filter =
      "python3 -u -c 'import os,random,sys\n"
      "random.seed(int(sys.argv[1]))\n"
      "while True:\n"
      "    b=os.read(0,4096)\n"
      "    if not b: break\n"
      "    o=bytearray()\n"
      "    for x in b:\n"
      "        r=random.randrange(20000)\n"
      "        if r==0: continue\n"
      "        if r==1: x^=1<<random.randrange(8)\n"
      "        o.append(x)\n"
      "        if r==2: o.append(x)\n"
      "    os.write(1,bytes(o))' ";
  for (int seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    fs::remove(Down("NOISY.BIN"));
    std::uint16_t code = Receive("sz -q noisy.bin | " + filter + std::to_string(seed));
    if (code == 0)
      EXPECT_TRUE(ReadFile(Down("NOISY.BIN")) == source);
    else
      EXPECT_NE(code, 0);  // an error code, never a silently different file
  }
}

}  // namespace
