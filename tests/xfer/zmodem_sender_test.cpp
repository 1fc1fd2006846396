// The sender against a scripted receiver: what goes on the line after each answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "comm/crc.h"
#include "support/virtual_clock.h"
#include "zmodem_link.h"

namespace {

namespace fs = std::filesystem;
using namespace xfer;
using namespace xfer::zm;
using namespace zlink;

// One frame seen on the line: a header, or a data subpacket with its frame end.
struct Frame {
  bool Header;
  std::uint8_t Type;  // header type, or the frame-end character ('h' .. 'k')
  std::uint32_t Pos;
  std::size_t Length;
  std::uint8_t Flags[4];
};

// Reads what the sender wrote as a receiver would.
class Decoder {
 public:
  Decoder() {
    port_.Strip = true;
    z_->Allocate();
  }
  Decoder(const Decoder&) = delete;
  std::vector<Frame> Feed(const std::string& wire) {
    port_.Deliver(wire);
    std::vector<Frame> out;
    while (port_.CharReady()) {
      if (in_data_) {
        z_->StartSubpacket();
        if (z_->ReadDataSubpacket(1024) == SubpacketResult::kPending) break;
        const SubpacketEnd end = z_->ReceivedEnd;
        out.push_back({false, static_cast<std::uint8_t>(end), 0, z_->DataCount(), {}});
        Data.insert(Data.end(), z_->DataBuffer.get(), z_->DataBuffer.get() + z_->DataCount());
        in_data_ = end == SubpacketEnd::kCrcG || end == SubpacketEnd::kCrcQ;
        continue;
      }
      if (z_->CheckForHeader() != HeaderResult::kReceived) break;
      z_->StartHeader();
      Frame f{true, z_->RxType, ZmodemFraming::HeaderPos(z_->RxHeader), 0, {}};
      std::copy(std::begin(z_->RxHeader), std::end(z_->RxHeader), f.Flags);
      out.push_back(f);
      in_data_ = f.Type == ZDATA || f.Type == ZFILE;
    }
    return out;
  }
  std::vector<std::uint8_t> Data;

 private:
  testsupport::LoopPort port_;
  std::unique_ptr<ZmodemFraming> z_ = std::make_unique<ZmodemFraming>(port_);
  bool in_data_ = false;
};

class ZmodemSender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vorl_zs_" +
            std::to_string(std::random_device{}()));  // unique (every worktree shares /tmp), short (paths hold 79)
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    port_.Strip = false;
    z_ = ZmodemProtocol::Make(port_);
    decoder_ = std::make_unique<Decoder>();
    finished_ = false;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A header from the scripted receiver.
  void Answer(std::uint8_t type, std::uint32_t pos = 0, std::uint8_t zf0 = 0) {
    port_.Deliver(HexFrame(type, pos, zf0));
  }
  // Steps the sender until it waits with nothing more to send (or finishes).
  std::vector<Frame> Run(int steps = 400) {
    for (int i = 0; i < steps && !finished_; ++i) {
      finished_ = z_->TransmitStep() == kStepFinished;
      if (finished_) code_ = CommError;  // the transfer's result
      platform::HostClock::AdvanceMs(1);
    }
    return decoder_->Feed(port_.TakeSent());
  }
  void Start(const std::string& mask) {
    z_->SetFileMask((dir_ / mask).string());
    z_->PrepareTransmit();
  }
  static char EndLetter(SubpacketEnd end) {
    switch (end) {
      case SubpacketEnd::kCrcE: return 'a';
      case SubpacketEnd::kCrcW: return 'b';
      case SubpacketEnd::kCrcQ: return 'c';
      case SubpacketEnd::kCrcG: return 'd';
    }
    return '?';
  }
  static std::string Types(const std::vector<Frame>& frames) {
    std::string s;
    for (const auto& f : frames) {
      if (f.Header)
        s += "H" + std::to_string(f.Type) + "@" + std::to_string(f.Pos) + " ";
      else
        s += std::string(1, EndLetter(static_cast<SubpacketEnd>(f.Type))) + std::to_string(f.Length) + " ";
    }
    return s;
  }
  fs::path dir_;
  testsupport::LoopPort port_{8192};
  std::unique_ptr<ZmodemProtocol> z_;
  std::unique_ptr<Decoder> decoder_;
  bool finished_ = false;
  std::uint16_t code_ = 0xFFFF;
  support::VirtualClock clock_;  // last, as the fixture always switched: after the line is made
};

// Frame ends in Types(): a = ZCRCE, b = ZCRCW, c = ZCRCQ, d = ZCRCG.

TEST_F(ZmodemSender, StreamsWithoutLimitAndWindowsWithOne) {
  WriteFile(dir_ / "f.bin", RandomBytes(5000, 1));
  Start("f.bin");
  for (int i = 0; i < 5; ++i) z_->TransmitStep();
  std::string first = port_.TakeSent();
  EXPECT_EQ(first.substr(0, 3), "rz\r");
  EXPECT_EQ(Types(decoder_->Feed(first)), "H0@0 ");
  Answer(ZRINIT, 0, 0x23);                    // no buffer limit, CRC-32
  EXPECT_EQ(Types(Run()), "H4@327680 b24 ");  // ZF1 = 5 reads as 5 << 16
  Answer(ZRPOS, 0);
  EXPECT_EQ(Types(Run()), "H10@0 d1024 d1024 d1024 d1024 a904 H11@5000 ");
  EXPECT_EQ(decoder_->Data.size(), 24u + 5000);

  // The same file to a receiver with a 4096-byte buffer.
  TearDown();  // a fresh sender and folder for the second receiver
  SetUp();
  WriteFile(dir_ / "f.bin", RandomBytes(5000, 1));
  Start("f.bin");
  Run();
  Answer(ZRINIT, 4096, 0x23);
  Run();
  Answer(ZRPOS, 0);
  EXPECT_EQ(Types(Run()), "H10@0 d1024 d1024 d1024 b1024 ");
  Answer(ZACK, 4096);
  EXPECT_EQ(Types(Run()), "H10@4096 a904 H11@5000 ");
}

TEST_F(ZmodemSender, RepositioningHalvesTheBlockAndRecovers) {
  WriteFile(dir_ / "f.bin", RandomBytes(20000, 2));
  // A small send buffer keeps most of the file unsent when the ZRPOS arrives.
  port_ = testsupport::LoopPort(2200);
  z_ = ZmodemProtocol::Make(port_);
  Start("f.bin");
  Run();
  Answer(ZRINIT, 0, 0x23);
  Run();
  Answer(ZRPOS, 0);
  Run(3);
  Answer(ZRPOS, 1000);
  decoder_ = std::make_unique<Decoder>();  // the receiver looks for a header again
  auto frames = Run(2);
  EXPECT_GT(port_.FlushesOut, 0);  // what was queued is dropped
  std::string s;
  for (int k = 0; k < 12; ++k) {
    auto more = Run(1);
    frames.insert(frames.end(), more.begin(), more.end());
  }
  s = Types(frames);
  EXPECT_NE(s.find("H10@1000 d512 d512 d512 d512 d1024"), std::string::npos) << s;
  // Two more repositionings: 256 is the smallest size.
  Answer(ZRPOS, 3000);
  Run(1);
  Answer(ZRPOS, 3000);
  decoder_ = std::make_unique<Decoder>();
  frames = Run(20);
  s = Types(frames);
  EXPECT_NE(s.find("H10@3000 d256"), std::string::npos) << s;
}

TEST_F(ZmodemSender, PositionBeyondTheEndIsTheEnd) {
  WriteFile(dir_ / "f.bin", RandomBytes(3000, 3));
  Start("f.bin");
  Run();
  Answer(ZRINIT, 0, 0x23);
  Run();
  Answer(ZRPOS, 0x7FFFFFF0);  // near 2^31: no wrap, no negative size
  EXPECT_EQ(Types(Run()), "H10@3000 a0 H11@3000 ");
  EXPECT_EQ(z_->GetBytesRemaining(), 0);
}

TEST_F(ZmodemSender, SkipCrcAndOfferFlags) {
  WriteFile(dir_ / "a.bin", RandomBytes(1000, 4));
  WriteFile(dir_ / "b.bin", RandomBytes(10, 5));
  z_->SetCrashRecovery(true);
  Start("*.bin");
  Run();
  Answer(ZRINIT, 0, 0x03);  // CRC-16 only
  auto offer = Run();
  ASSERT_EQ(Types(offer), "H4@50659328 b24 ");  // ZF0 3, ZF1 5
  EXPECT_EQ(offer[0].Flags[3], 3);              // ZF0: resume
  EXPECT_EQ(offer[0].Flags[2], 5);              // ZF1: ZMNEW
  EXPECT_EQ(z_->CheckType, 3);
  Answer(ZCRC, 0);
  auto crc = Run();
  ASSERT_EQ(crc.size(), 1u);
  EXPECT_EQ(crc[0].Type, ZCRC);
  Bytes a = RandomBytes(1000, 4);
  std::uint16_t c16 = 0xFFFF;
  for (auto b : a) c16 = comm::Crc16Update(b, c16);
  EXPECT_EQ(crc[0].Pos, c16);  // the whole file, with this side's check
  Answer(ZSKIP);
  auto next = Run();
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0].Type, ZFILE);
  std::string seen(decoder_->Data.begin(), decoder_->Data.end());
  EXPECT_NE(seen.find(std::string("b.bin\0"
                                  "10 ",
                                  9)),
            std::string::npos);
}

TEST_F(ZmodemSender, FileInfoSubpacket) {
  WriteFile(dir_ / "REPORT.DOC", Bytes(1234, 'x'));
  z_->PathName = (dir_ / "REPORT.DOC").string();
  z_->FileSize = 1234;
  z_->FileDate = 0;
  z_->BuildFileInfo();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(z_->Framing.DataBuffer.get()), z_->Framing.DataCount()),
            std::string("report.doc\0"
                        "1234",
                        15));
  z_->FileDate = 0x5A210000;  // 1 January 2025
  z_->BuildFileInfo();
  ASSERT_EQ(z_->Framing.DataCount(), 29);
  std::string date(reinterpret_cast<char*>(z_->Framing.DataBuffer.get()) + 16, 12);
  EXPECT_EQ(ZmodemProtocol::OctalToLong(date), ZmodemProtocol::DosToUnixTime(0x5A210000));
}

TEST_F(ZmodemSender, NothingToSendEndsWith9906AfterZfin) {
  Start("*.none");
  Run();
  Answer(ZRINIT, 0, 0x23);
  EXPECT_EQ(Types(Run()), "H8@0 ");
  Answer(ZFIN);
  Run();
  EXPECT_TRUE(finished_);
  EXPECT_EQ(code_, comm::kErrNoFileMatch);
  EXPECT_EQ(port_.TakeSent(), "");  // "OO" was decoded away? no: nothing left after it
}

// How each way of giving up ends the send: the code the front-end reads. The receiver's
// side is a script that answers the frames the sender wrote in each step; a step is 100 ms
// of the virtual clock, so that the minute-long waits run out.
TEST_F(ZmodemSender, EveryWayOfGivingUpEndsWithItsCode) {
  std::string damaged = HexFrame(ZRINIT);
  char& digit = damaged[damaged.size() - 4];  // the last digit of the check
  digit = digit == '0' ? '1' : '0';
  const auto offered = [this](const std::string& types, std::uint32_t rx_buffer = 0) {
    if (types.find("H0@") != std::string::npos) Answer(ZRINIT, rx_buffer, 0x23);
    if (types.find("H4@") != std::string::npos) Answer(ZRPOS, 0);
  };
  struct Case {
    const char* What;
    std::function<void(const std::string& types)> Receiver;
    std::uint16_t Code;
  };
  const Case cases[] = {
      {"no invitation", [](const std::string&) {}, comm::kErrZmodemRetries},
      {"no position after the offer",
       [this](const std::string& types) {
         if (types.find("H0@") != std::string::npos) Answer(ZRINIT, 0, 0x23);
       },
       comm::kErrTimeout},
      {"a ZCAN during the data",
       [&](const std::string& types) {
         offered(types);
         if (types.find("d1024") != std::string::npos) Answer(ZCAN);
       },
       comm::kErrCancelled},
      {"no answer to the end of the file", [&](const std::string& types) { offered(types); }, comm::kErrTimeout},
      {"damaged answers to the end of the file",
       [&](const std::string& types) {
         offered(types);
         if (types.find("H11@") != std::string::npos) port_.Deliver(damaged);
       },
       comm::kErrBadCheck},
      {"no acknowledgement of a window", [&](const std::string& types) { offered(types, 768); }, comm::kErrTimeout},
      {"a file CRC asked of a file that has gone",
       [this](const std::string& types) {
         if (types.find("H0@") != std::string::npos) Answer(ZRINIT, 0, 0x23);
         if (types.find("H4@") != std::string::npos) {
           fs::remove(dir_ / "f.bin");
           Answer(ZCRC);
         }
       },
       platform::dos::kFileNotFound},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    port_.Incoming.clear();
    code_ = 0xFFFF;
    WriteFile(dir_ / "f.bin", RandomBytes(5000, 2));
    Start("f.bin");
    for (int step = 0; step < 40000 && !finished_; ++step) {
      finished_ = z_->TransmitStep() == kStepFinished;
      if (finished_) code_ = CommError;
      platform::HostClock::AdvanceMs(100);
      c.Receiver(Types(decoder_->Feed(port_.TakeSent())));
    }
    EXPECT_TRUE(finished_) << c.What;
    EXPECT_EQ(comm::BaseCode(code_), c.Code) << c.What;
  }
}

}  // namespace
