// Xmodem, Ymodem, Ymodem-G and ASCII against lrzsz (sx, rx, sb, rb) and cat on an exec
// line. Host time: the far side is a real process.
//
// lrzsz's receivers end by draining and then flushing their terminal. On a serial line the
// drain waits until the last ACK has left the UART; on a pty it does not wait for the far
// side to read it, so the flush can drop that ACK (and the sender repeats its EOT forever)
// whenever this process is a few milliseconds late, as on a loaded machine. The receivers
// therefore run behind socat on a socket pair, where there is no terminal to flush.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos_file.h"
#include "support/peer_line.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "xfer/ascii_protocol.h"
#include "xfer/ymodem_protocol.h"

namespace {

namespace fs = std::filesystem;
using zpeer::PeerLine;

using support::RandomBytes;

// A receiver run without a terminal of its own (see above); `command` has no ',' or ':'.
std::string WithoutTerminal(const std::string& command) { return "socat - SYSTEM:'" + command + "'"; }

std::string Padded(std::string s) {
  s.resize((s.size() + 127) / 128 * 128, '\x1A');
  return s;
}

struct SizeCase {
  const char* Label;
  std::size_t Size;
};
const SizeCase kSizes[] = {{"empty", 0}, {"1000 bytes", 1000}, {"1 MB random", 1 << 20}};

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "up");
    fs::create_directories(dir_.path() / "dl");
  }
  // Runs the engine's send or receive over the line; the far program must end by itself.
  std::uint16_t Run(PeerLine& peer, xfer::Protocol& engine, bool send) {
    peer.Limit(120000);
    CommError = 0;
    if (send)
      engine.Transmit();
    else
      engine.Receive();
    std::uint16_t result = CommError;
    EXPECT_TRUE(peer.WaitForExit(30000)) << "the far program did not end";
    return result;
  }
  support::TempDir dir_;
};

// The far side sends with sx: with CRC when we ask with 'C', with the checksum on NAK.
TEST_F(Interop, XmodemFromSx) {
  for (bool crc : {true, false}) {
    for (const SizeCase& c : kSizes) {
      SCOPED_TRACE(std::string(c.Label) + (crc ? ", CRC" : ", checksum"));
      std::string content = RandomBytes(c.Size, 3);
      dir_.Write("up/x.bin", content);
      fs::remove(dir_.path() / "dl/X.BIN");
      PeerLine peer("sx -q up/x.bin");
      ASSERT_TRUE(peer.ok());
      auto rx = xfer::XmodemProtocol::Create(peer.line(), false, false);
      if (!crc) rx->CheckType = 1;
      rx->SetDestDir("dl");
      rx->SetReceiveName("x.bin");
      EXPECT_EQ(Run(peer, *rx, false), 0);
      EXPECT_TRUE(dir_.Read("dl/X.BIN") == Padded(content)) << dir_.Read("dl/X.BIN").size();
    }
  }
}

TEST_F(Interop, XmodemToRx) {
  for (bool crc : {true, false}) {
    for (const SizeCase& c : kSizes) {
      SCOPED_TRACE(std::string(c.Label) + (crc ? ", CRC" : ", checksum"));
      std::string content = RandomBytes(c.Size, 4);
      dir_.Write("up/x.bin", content);
      fs::remove(dir_.path() / "dl/got.bin");
      PeerLine peer(WithoutTerminal(std::string("rx -q ") + (crc ? "-c " : "") + "dl/got.bin"));
      ASSERT_TRUE(peer.ok());
      auto tx = xfer::XmodemProtocol::Create(peer.line(), false, false);
      tx->SetFileMask("up/x.bin");
      EXPECT_EQ(Run(peer, *tx, true), 0);
      EXPECT_EQ(tx->CheckType, crc ? 3 : 1);
      EXPECT_TRUE(dir_.Read("dl/got.bin") == Padded(content)) << dir_.Read("dl/got.bin").size();
    }
  }
}

// A batch: an empty file, 1000 bytes (exact size after the cut), 1 MB random.
void WriteBatch(const support::TempDir& dir, std::size_t big) {
  dir.Write("up/a.bin", "");
  dir.Write("up/b.bin", RandomBytes(1000, 5));
  dir.Write("up/c.bin", RandomBytes(big, 6));
}

TEST_F(Interop, YmodemBatchFromSb) {
  for (bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "Ymodem-G receiver" : "Ymodem receiver");
    fs::remove_all(dir_.path() / "dl");
    fs::create_directories(dir_.path() / "dl");
    WriteBatch(dir_, 1 << 20);
    dir_.Write("dl/B.BIN", "already here");  // an existing name: kept, the new file gets a '$' name
    PeerLine peer("sb -q up/a.bin up/b.bin up/c.bin");
    ASSERT_TRUE(peer.ok());
    auto rx = xfer::YmodemProtocol::Create(peer.line(), true, streaming);
    rx->SetDestDir("dl");
    EXPECT_EQ(Run(peer, *rx, false), 0);
    EXPECT_EQ(dir_.Read("dl/A.BIN"), "");
    EXPECT_TRUE(fs::exists(dir_.path() / "dl/A.BIN"));
    EXPECT_EQ(dir_.Read("dl/B.BIN"), "already here");
    EXPECT_TRUE(dir_.Read("dl/$.BIN") == dir_.Read("up/b.bin"));
    EXPECT_TRUE(dir_.Read("dl/C.BIN") == dir_.Read("up/c.bin"));
  }
}

// rb has no streaming mode (it never asks with 'G'), so the batch goes to it with Ymodem.
TEST_F(Interop, YmodemBatchToRb) {
  WriteBatch(dir_, 1 << 20);
  dir_.Write("dl/b.bin", "already here");
  // rb writes into its current directory; -E: it renames where a name exists.
  PeerLine peer(WithoutTerminal("cd dl && rb -q -E"));
  ASSERT_TRUE(peer.ok());
  auto tx = xfer::YmodemProtocol::Create(peer.line(), true, false);
  tx->SetFileMask("up/*.bin");
  EXPECT_EQ(Run(peer, *tx, true), 0);
  EXPECT_TRUE(fs::exists(dir_.path() / "dl/a.bin"));
  EXPECT_EQ(dir_.Read("dl/a.bin"), "");
  EXPECT_EQ(dir_.Read("dl/b.bin"), "already here");
  EXPECT_TRUE(dir_.Read("dl/c.bin") == dir_.Read("up/c.bin"));
  // The renamed copy holds exactly the 1000 bytes (cut to the announced size).
  int others = 0;
  for (const auto& e : fs::directory_iterator(dir_.path() / "dl")) {
    std::string n = e.path().filename().string();
    if (n != "a.bin" && n != "b.bin" && n != "c.bin") {
      ++others;
      EXPECT_TRUE(dir_.Read("dl/" + n) == dir_.Read("up/b.bin")) << n;
    }
  }
  EXPECT_EQ(others, 1);
}

// The menu's Ymodem-G upload to rb: rb asks with 'C', and the sender streams anyway. rb
// answers the blocks as they come and gives up once it has lost one; its ACKs, read after
// the EOT, must not pass for the EOT's. Only a file rb has whole may end as a success.
TEST_F(Interop, YmodemGToRbIsNoFalseSuccess) {
  const std::string content = RandomBytes(30000, 8);
  dir_.Write("up/g.bin", content);
  PeerLine peer(WithoutTerminal("cd dl && rb -q"));
  ASSERT_TRUE(peer.ok());
  auto tx = xfer::YmodemProtocol::Create(peer.line(), true, true);
  tx->SetFileMask("up/g.bin");
  peer.Limit(120000);
  CommError = 0;
  tx->Transmit();
  const std::uint16_t code = CommError;
  // After a failed send rb may sit out time-outs of its own (and keep what it had): only a
  // success must be true, and then rb ends with the whole file.
  if (code != 0) return;
  EXPECT_TRUE(peer.WaitForExit(30000)) << "the far program did not end";
  EXPECT_TRUE(fs::exists(dir_.path() / "dl/g.bin") && dir_.Read("dl/g.bin") == content)
      << "success, but rb has not got the file";
}

// An ASCII upload reaches a program that reads typed text byte for byte: ^Z, CR LF and
// every other byte value untouched.
TEST_F(Interop, AsciiUploadReachesCatByteForByte) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>(i % 7 == 0 ? '\x1A' : i % 5 == 0 ? '\r' : 'a' + i % 26);
  text += "\r\nend\x1A";
  dir_.Write("up/t.txt", text);
  PeerLine peer("cat > dl/t.out");
  ASSERT_TRUE(peer.ok());
  auto tx = xfer::AsciiProtocol::Create(peer.line());
  tx->SetFileMask("up/t.txt");
  peer.Limit(60000);
  CommError = 0;
  tx->Transmit();
  EXPECT_EQ(CommError, 0);
  const auto start = std::chrono::steady_clock::now();
  while (dir_.Read("dl/t.out").size() < text.size() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    platform::IdleWait(5);
  EXPECT_TRUE(dir_.Read("dl/t.out") == text) << dir_.Read("dl/t.out").size();
}

}  // namespace
