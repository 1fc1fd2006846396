// The receiver against a scripted sender that misbehaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "flood_port.h"
#include "platform/dos/dos_file.h"
#include "support/virtual_clock.h"
#include "zmodem_link.h"

namespace {

namespace fs = std::filesystem;
using namespace xfer;
using namespace xfer::zm;

// A binary header (CRC-32) from a scripted sender, optionally with a data subpacket.
void SendFromSender(testsupport::LoopPort& to, std::uint8_t type, std::uint32_t pos, const std::string& data = "",
                    std::optional<SubpacketEnd> end = {}) {
  to.Deliver(zlink::BinaryFrame(type, pos, data, end));
}

class ZmodemReceiver : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vorl_zr_" +
            std::to_string(std::random_device{}()));  // unique (every worktree shares /tmp), short (paths hold 79)
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    z_->SetDestDir(dir_.string());
    z_->PrepareReceive();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Send(std::uint8_t type, std::uint32_t pos, const std::string& data = "", std::optional<SubpacketEnd> end = {}) {
    SendFromSender(port_, type, pos, data, end);
  }
  void Steps(int n) {
    for (int i = 0; i < n && !finished_; ++i) {
      finished_ = z_->ReceiveStep() == kStepFinished;
      if (finished_) code_ = CommError;  // the transfer's result
      out_ += port_.TakeSent();          // the line carries everything away
      platform::HostClock::AdvanceMs(10);
    }
  }
  // A new receive on the same line, past its invitation (the ZRINIT has gone out).
  void StartAgain() {
    z_ = ZmodemProtocol::Make(port_);
    z_->SetDestDir(dir_.string());
    z_->PrepareReceive();
    finished_ = false;
    out_.clear();
    Steps(100);
  }
  fs::path dir_;
  testsupport::LoopPort port_{8192};
  std::unique_ptr<ZmodemProtocol> z_ = ZmodemProtocol::Make(port_);
  support::VirtualClock clock_;  // after the engine, which is made on the host clock as it always was
  bool finished_ = false;
  std::uint16_t code_ = 0xFFFF;
  std::string out_;
};

// The headers in what the receiver sent.
std::vector<std::pair<int, std::uint32_t>> Headers(const std::string& wire) {
  testsupport::LoopPort p;
  ZmodemFraming z(p);
  p.Deliver(wire);
  std::vector<std::pair<int, std::uint32_t>> out;
  while (p.CharReady()) {
    if (z.CheckForHeader() != HeaderResult::kReceived) continue;
    z.StartHeader();
    out.emplace_back(z.RxType, ZmodemFraming::HeaderPos(z.RxHeader));
  }
  return out;
}

// The type of the last header in what the receiver sent, or -1.
int LastHeader(const std::string& wire) {
  const auto h = Headers(wire);
  return h.empty() ? -1 : h.back().first;
}

TEST_F(ZmodemReceiver, FreeSpaceCommandsAndAnEndWithoutOverAndOut) {
  Steps(100);
  Send(ZFREECNT, 0);
  Steps(5);
  Send(ZCOMMAND, 0);
  Steps(5);
  auto h = Headers(out_);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].first, ZRINIT);
  EXPECT_EQ(h[1].first, ZACK);
  const std::int64_t free = platform::dos::FreeSpace(dir_.string());
  EXPECT_EQ(h[1].second, static_cast<std::uint32_t>(std::min<std::int64_t>(free, 0xFFFFFFFFLL)));
  EXPECT_EQ(h[2].first, ZNAK);
  out_.clear();
  Send(ZFIN, 0);
  const auto start = platform::HostClock::MonotonicMs();
  Steps(100000);  // nobody answers "OO"
  EXPECT_TRUE(finished_);
  EXPECT_EQ(code_, 0);
  h = Headers(out_);
  ASSERT_EQ(h.size(), 3u);  // ZFIN three times in all
  for (auto& x : h) EXPECT_EQ(x.first, ZFIN);
  EXPECT_GE(platform::HostClock::MonotonicMs() - start, 3 * 19000);
}

// A BBS whose transfer program's "OO" was lost and that prints its menu again: the receiver
// ends at the first character of the menu, not after three FinWait periods.
TEST_F(ZmodemReceiver, TextInsteadOfOverAndOutEndsTheWait) {
  Steps(100);
  Send(ZFIN, 0);
  Steps(20);
  ASSERT_EQ(LastHeader(out_), ZFIN);  // the receiver's own, answering
  const auto start = platform::HostClock::MonotonicMs();
  port_.Deliver("\r\n[D]ownload [U]pload [Q]uit: ");
  Steps(100000);
  EXPECT_TRUE(finished_);
  EXPECT_EQ(code_, 0);
  EXPECT_LT(platform::HostClock::MonotonicMs() - start, 1000);
  // The menu is the terminal's: none of it is dropped.
  EXPECT_EQ(z_->TextAfterCancel.Text() + std::string(port_.Incoming.begin(), port_.Incoming.end()),
            "[D]ownload [U]pload [Q]uit: ");
}

// A sender whose program ended right after answering ZFIN (its "OO" lost with the pty, or
// never sent) has hung up: nothing more can come, so the receive ends well at once instead
// of repeating ZFIN for three FinWait periods.
TEST_F(ZmodemReceiver, HangUpInsteadOfOverAndOutEndsTheWait) {
  Steps(100);
  Send(ZFIN, 0);
  Steps(20);
  ASSERT_EQ(LastHeader(out_), ZFIN);
  port_.HasCarrier = false;
  const auto start = platform::HostClock::MonotonicMs();
  Steps(100000);
  EXPECT_TRUE(finished_);
  EXPECT_EQ(code_, 0);
  EXPECT_LT(platform::HostClock::MonotonicMs() - start, 1000);
  const auto h = Headers(out_);
  EXPECT_EQ(std::count_if(h.begin(), h.end(), [](auto& x) { return x.first == ZFIN; }), 1);  // not repeated
}

// The sender's "OO" comes after the line end of its ZFIN header (a hex header's CR and LF,
// the LF with its high bit) and perhaps an XON: all of it is the sender's, none of it may
// reach the terminal, and the BBS's text behind it is left for the terminal.
TEST_F(ZmodemReceiver, OverAndOutAfterTheHeadersLineEndIsTaken) {
  Steps(100);
  port_.Deliver(zlink::HexFrame(ZFIN) + "\x11");
  Steps(20);
  ASSERT_EQ(LastHeader(out_), ZFIN);  // the receiver's own, answering
  port_.Deliver("OO");
  Steps(20);
  EXPECT_TRUE(finished_);
  EXPECT_EQ(code_, 0);
  EXPECT_TRUE(port_.Incoming.empty());
  EXPECT_EQ(z_->TextAfterCancel.Text(), "");
}

// The BBS writes its text as soon as its transfer program has ended, so the text can come
// in right behind the "OO": it is the terminal's and must not be flushed with the line.
TEST_F(ZmodemReceiver, TextRightBehindOverAndOutIsKept) {
  Steps(100);
  Send(ZFIN, 0);
  Steps(20);
  ASSERT_EQ(LastHeader(out_), ZFIN);
  port_.Deliver("OO\r\nFim do envio\r\n");
  Steps(100);
  EXPECT_TRUE(finished_);
  EXPECT_EQ(code_, 0);
  EXPECT_EQ(z_->TextAfterCancel.Text() + std::string(port_.Incoming.begin(), port_.Incoming.end()),
            "\r\nFim do envio\r\n");
}

// What comes during the first invitation's pause, other than the sender's ZRQINIT, waits
// for the pause to end and is then taken as it always was: an offer from a sender that did
// not wait for the invitation is answered after it, and a cancel still ends the receive.
TEST(ZmodemInvitation, HeadersDuringThePauseAreTakenAfterIt) {
  const struct {
    const char* What;
    std::string Wire;
  } cases[] = {
      {"an offer", zlink::BinaryFrame(ZFILE, 0, std::string("p.txt") + '\0' + "3", SubpacketEnd::kCrcW)},
      {"a cancel", std::string(5, '\x18')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const fs::path dir = fs::temp_directory_path() / ("vorl_zp_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    testsupport::LoopPort port{8192};
    auto z = ZmodemProtocol::Make(port);
    support::VirtualClock clock;
    z->SetDestDir(dir.string());
    z->PrepareReceive();
    port.Deliver(c.Wire);
    std::string out;
    bool finished = false;
    for (int i = 0; i < 300 && !finished; ++i) {
      finished = z->ReceiveStep() == kStepFinished;
      out += port.TakeSent();
      if (i == 30) {
        EXPECT_EQ(out.find("**\x18"
                           "B01"),
                  std::string::npos)
            << "0.3 s: still the pause";
      }
      platform::HostClock::AdvanceMs(10);
    }
    if (c.Wire[0] == '\x18') {
      EXPECT_TRUE(finished);
      EXPECT_EQ(CommError, comm::kErrCancelled);
    } else {
      const auto h = Headers(out);
      ASSERT_EQ(h.size(), 2u);
      EXPECT_EQ(h[0].first, ZRINIT);
      EXPECT_EQ(h[1].first, ZRPOS);
    }
    fs::remove_all(dir);
  }
}

TEST_F(ZmodemReceiver, SenderRepeatingItsOfferCannotLoop) {
  Steps(100);  // the invitation
  Send(ZFILE, 0,
       std::string("a.txt\0"
                   "100",
                   9),
       SubpacketEnd::kCrcW);
  Steps(50);
  ASSERT_EQ(LastHeader(out_), ZRPOS);
  for (int i = 0; i < 30 && !finished_; ++i) {
    Send(ZFILE, 0,
         std::string("a.txt\0"
                     "100",
                     9),
         SubpacketEnd::kCrcW);
    Steps(20);
  }
  Steps(100);  // the line goes quiet after the cancel
  EXPECT_TRUE(finished_);
  EXPECT_EQ(code_, comm::kErrTooManyErrors);
  EXPECT_NE(out_.find(std::string(8, 0x18)), std::string::npos);  // the cancel sequence
}

TEST_F(ZmodemReceiver, EndOfFileAtTheWrongPositionIsCounted) {
  Steps(100);
  Send(ZFILE, 0,
       std::string("b.txt\0"
                   "100",
                   9),
       SubpacketEnd::kCrcW);
  Steps(50);
  Send(ZDATA, 0, std::string(40, 'x'), SubpacketEnd::kCrcW);  // 40 bytes, then a ZACK is expected
  Steps(50);
  ASSERT_EQ(z_->FilePos, 40);
  for (int i = 0; i < 30 && !finished_; ++i) {
    Send(ZEOF, 100);  // claims 100 bytes: 60 are missing
    Steps(20);
  }
  Steps(100);  // the line goes quiet after the cancel
  EXPECT_TRUE(finished_);
  EXPECT_EQ(code_, comm::kErrTooManyErrors);
  EXPECT_EQ(fs::file_size(dir_ / "B.TXT"), 40u);  // what arrived stays
}

// A sender that answers every ZRPOS with a good ZDATA header and then a damaged subpacket,
// or nothing at all, must not keep the download going for ever: failed data are counted
// until data arrive, even though each good header starts a new try.
TEST_F(ZmodemReceiver, DataThatKeepFailingEndTheFile) {
  struct Case {
    const char* What;
    bool Silent;
    std::uint16_t Code;
    int Tries;  // ZRPOS answers until the end
  };
  const Case cases[] = {{"damaged subpackets", false, comm::kErrTooManyBadSubpackets, 20},
                        {"a minute of silence each time", true, comm::kErrZmodemRetries, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    StartAgain();
    Send(ZFILE, 0,
         std::string("d.bin\0"
                     "5000",
                     10),
         SubpacketEnd::kCrcW);
    Steps(50);
    int tries = 0;
    for (int guard = 0; guard < 100 && !finished_; ++guard) {
      std::string frame = zlink::BinaryFrame(ZDATA, 0, std::string(100, 'd'), SubpacketEnd::kCrcG);
      if (c.Silent) {
        port_.Deliver(zlink::BinaryFrame(ZDATA, 0));
      } else {
        frame[frame.size() - 3] ^= 0x01;  // a byte of the check
        port_.Deliver(frame);
      }
      out_.clear();
      Steps(c.Silent ? 6100 : 20);
      for (auto& h : Headers(out_)) tries += h.first == ZRPOS;
    }
    EXPECT_TRUE(finished_);
    EXPECT_EQ(code_, c.Code);
    EXPECT_EQ(tries, c.Tries - 1);  // the last failure ends the file instead
  }
}

// A frame whose end is lost on the line leaves the sender waiting for the answer to it: the
// receiver asks again after 10 s of silence in the middle of a frame, well inside the
// minute after which a sender gives up, and the file then arrives whole. Silence with no
// frame begun keeps the minute (above).
TEST_F(ZmodemReceiver, FrameCutShortIsAskedForAgainWithinSeconds) {
  const std::string data(100, 'c');
  std::string no_end = zlink::BinaryFrame(ZDATA, 0, data, SubpacketEnd::kCrcW);
  no_end.erase(no_end.find("\x18k"), 1);  // the ZDLE before the frame end: ZCRCW and its check become data
  const std::string with_ce = zlink::BinaryFrame(ZDATA, 0, data, SubpacketEnd::kCrcE);
  const std::string eof = zlink::BinaryFrame(ZEOF, 100);
  const struct {
    const char* What;
    std::string Cut;
    std::uint32_t Asked;  // the ZRPOS's position
    std::string Answer;   // the sender's to it
  } cases[] = {
      {"a subpacket's frame end", no_end, 0, with_ce + eof},
      {"a ZDATA header's lead-in", zlink::BinaryFrame(ZDATA, 0).substr(1) + data, 0, with_ce + eof},
      {"a ZEOF's lead-in after ZCRCE", with_ce + eof.substr(1), 100, eof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(dir_ / "C.BIN");
    StartAgain();
    Send(ZFILE, 0,
         std::string("c.bin\0"
                     "100",
                     9),
         SubpacketEnd::kCrcW);
    Steps(50);
    out_.clear();
    port_.Deliver(c.Cut);
    Steps(950);  // 9.5 s
    EXPECT_EQ(LastHeader(out_), -1);
    Steps(100);
    const auto h = Headers(out_);
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.back(), std::make_pair(int{ZRPOS}, c.Asked));
    port_.Deliver(c.Answer);
    Steps(100);
    EXPECT_EQ(LastHeader(out_), ZRINIT);
    EXPECT_EQ(zlink::ReadFile(dir_ / "C.BIN"), zlink::Bytes(data.begin(), data.end()));
  }
}

// A sender that hangs up within a file (the BBS dropped the call) sends nothing more: the
// receive fails at once with the code of a silence past every retry, not minutes later.
TEST_F(ZmodemReceiver, HangUpWithinAFileEndsTheReceive) {
  const std::string data(100, 'c');
  const struct {
    const char* What;
    std::string Sent;
  } cases[] = {
      {"between subpackets", zlink::BinaryFrame(ZDATA, 0, data, SubpacketEnd::kCrcG)},
      {"within a subpacket", zlink::BinaryFrame(ZDATA, 0, data, SubpacketEnd::kCrcG).substr(0, 40)},
      {"awaiting the data header", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(dir_ / "H.BIN");
    port_.HasCarrier = true;
    StartAgain();
    Send(ZFILE, 0,
         std::string("h.bin\0"
                     "1000",
                     10),
         SubpacketEnd::kCrcW);
    Steps(50);
    port_.Deliver(c.Sent);
    Steps(10);
    port_.HasCarrier = false;
    Steps(100);  // 1 s
    EXPECT_TRUE(finished_);
    EXPECT_EQ(code_, comm::kErrZmodemRetries);
  }
  port_.HasCarrier = true;
}

// A sender that hangs up where the receiver waits for an offer ends the batch within a
// second, with the code that a minute of silence after every retry gives; a file taken
// before stays whole.
TEST_F(ZmodemReceiver, HangUpBetweenFilesEndsTheBatch) {
  const struct {
    const char* What;
    bool FileFirst;         // a whole file arrives before the hang-up
    bool OfferWithoutInfo;  // the ZFILE header comes, its subpacket does not
  } cases[] = {
      {"before the first offer", false, false},
      {"after a file", true, false},
      {"within an offer", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(dir_ / "H.BIN");
    port_.HasCarrier = true;
    StartAgain();
    if (c.FileFirst) {
      Send(ZFILE, 0,
           std::string("h.bin\0"
                       "100",
                       9),
           SubpacketEnd::kCrcW);
      Steps(50);
      Send(ZDATA, 0, std::string(100, 'h'), SubpacketEnd::kCrcE);
      Send(ZEOF, 100);
      Steps(50);
      ASSERT_FALSE(finished_);
    }
    if (c.OfferWithoutInfo) {
      Send(ZFILE, 0);
      Steps(10);
    }
    port_.HasCarrier = false;
    Steps(100);  // 1 s
    EXPECT_TRUE(finished_);
    EXPECT_EQ(code_, comm::kErrZmodemRetries);
    if (c.FileFirst) {
      EXPECT_EQ(fs::file_size(dir_ / "H.BIN"), 100u);
    }
  }
  port_.HasCarrier = true;
}

// Esc in the middle of a streamed file: the sender goes on until it has read the cancel, and
// what it sent meanwhile must not reach the terminal. The receiver keeps taking bytes off the
// line until it has been quiet half a second, for as long as what may be in flight (here the
// 256 KB cap) takes at the line's speed with a quarter to spare, at most two minutes; a
// second Esc ends that. The BBS's text that follows the data without a pause is kept.
TEST_F(ZmodemReceiver, AfterEscTheSendersStreamInFlightIsDiscarded) {
  struct Case {
    const char* Sender;
    std::int32_t Baud;         // the line's speed (paced: the data arrive at that rate)
    std::size_t BytesPerStep;  // what arrives every 10 ms
    std::int64_t StreamsMs;    // how long the sender goes on after the cancel
    std::string Then;          // what the BBS writes once its transfer program has ended
    std::int64_t MinMs, MaxMs;
    std::string Kept;
    std::int64_t EscAgainMs = 0;
  };
  const std::string text = "\r\nFIM g 130\r\n\x1b[32mComando: ";
  const Case cases[] = {
      {"stops after 800 ms", 38400, 300, 800, "", 800, 800 + 700, ""},
      {"stops, then the BBS writes", 38400, 300, 800, text, 800, 800 + 700, text},
      {"stops, then text without a line end", 38400, 300, 800, "FIM", 800, 800 + 700, ""},
      {"never stops", 38400, 300, 1 << 30, "", 84000, 86000, ""},
      {"paced at 2400 bit/s, a minute in flight", 2400, 3, 60000, text, 60000, 60000 + 700, text},
      {"never stops, Esc again", 38400, 300, 1 << 30, "", 2000, 2100, "", 2000},
  };
  std::string data;  // escaped data as it is on the line: controls all through it
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i % 3 ? 0x80 + i % 90 : 0x18));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sender);
    port_ = testsupport::LoopPort(8192, c.Baud);
    StartAgain();
    Send(ZFILE, 0,
         std::string("c.bin\0"
                     "1000000",
                     13),
         SubpacketEnd::kCrcW);
    Steps(50);
    Send(ZDATA, 0, std::string(1024, 'd'), SubpacketEnd::kCrcG);
    Steps(20);
    ASSERT_EQ(z_->FilePos, 1024);  // the data are taken
    port_.Abort = true;
    Steps(1);
    port_.Abort = false;
    ASSERT_NE(out_.find(std::string(8, 0x18) + std::string(10, 0x08)), std::string::npos);  // the cancel sequence
    const std::int64_t cancelled = platform::HostClock::MonotonicMs();
    bool streaming = true;
    while (!finished_ && platform::HostClock::MonotonicMs() - cancelled < 200000) {
      if (streaming) port_.Deliver(data.substr(0, c.BytesPerStep));
      port_.Abort = c.EscAgainMs > 0 && platform::HostClock::MonotonicMs() - cancelled >= c.EscAgainMs;
      if (streaming && platform::HostClock::MonotonicMs() - cancelled >= c.StreamsMs) {
        port_.Deliver(c.Then);
        streaming = false;
      }
      Steps(1);
    }
    const std::int64_t took = platform::HostClock::MonotonicMs() - cancelled;
    EXPECT_TRUE(finished_);
    EXPECT_EQ(code_, comm::kErrCancelled);
    EXPECT_GE(took, c.MinMs);
    EXPECT_LE(took, c.MaxMs);
    EXPECT_TRUE(port_.Incoming.empty());
    EXPECT_EQ(z_->TextAfterCancel.Text(), c.Kept);
    port_.Incoming.clear();
  }
}

// A ZSINIT attention string is what the receiver writes to its own line when it interrupts
// the sender: it may hold break, pause and control characters, never text a modem would
// take as a command.
TEST_F(ZmodemReceiver, AttentionStringIsSentOnlyWhenItHoldsInterruptCodes) {
  struct Case {
    const char* What;
    std::string Attention;
    std::string Sent;  // what the receiver puts on the line before its ZRPOS
    int Breaks;
  };
  const Case cases[] = {
      {"hang-up and dial",
       "\xde\xde+++\xde\xde"
       "ATH DT host\r",
       "", 0},
      {"one letter among controls", "\x03x\x03", "", 0},
      {"break, pause and controls", "\xdd\xde\x03\x18", "\x03\x18", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    z_ = ZmodemProtocol::Make(port_);
    z_->SetDestDir(dir_.string());
    z_->PrepareReceive();
    finished_ = false;
    port_.Breaks = 0;
    Steps(100);
    Send(ZSINIT, 0, c.Attention + std::string(1, '\0'), SubpacketEnd::kCrcW);
    Steps(50);
    Send(ZFILE, 0,
         std::string("a.txt\0"
                     "100",
                     9),
         SubpacketEnd::kCrcW);
    Steps(50);
    ASSERT_EQ(LastHeader(out_), ZRPOS);
    out_.clear();
    Send(ZDATA, 60, std::string(10, 'x'), SubpacketEnd::kCrcW);  // not where the receiver is
    Steps(200);
    const std::size_t header = out_.find(
        "**\x18"
        "B");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(out_.substr(0, header), c.Sent);
    EXPECT_EQ(port_.Breaks, c.Breaks);
    port_.Abort = true;
    Steps(2000);
    port_.Abort = false;
    port_.Incoming.clear();
  }
}

// A far side that floods junk: Esc is taken within a few steps, and without Esc the receiver
// gives up once it has had kJunkLimit bytes without a header ten times (or a minute of them
// on a slow line), whether it waits for an offer or for the data of a file.
TEST_F(ZmodemReceiver, JunkFloodCannotHoldTheReceiver) {
  struct Case {
    const char* What;
    bool InFile;
    bool Esc;
    std::size_t PerMs;  // junk bytes the line delivers per millisecond
  };
  const Case cases[] = {
      {"Esc while an offer is awaited", false, true, 100000},
      {"Esc during a file", true, true, 100000},
      {"no Esc during a file, fast line", true, false, 100000},
      {"no Esc, slow line", false, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    testsupport::FloodPort flood(std::size_t{64} << 20);
    auto z = ZmodemProtocol::Make(flood);
    z->SetDestDir(dir_.string());
    z->PrepareReceive();
    std::size_t at_cancel = 0;  // bytes read when the cancel sequence went out
    std::string said;           // what the receiver sent
    auto step = [&] {
      const bool done = z->ReceiveStep() == kStepFinished;
      if (at_cancel == 0 && std::count(flood.Sent.begin(), flood.Sent.end(), 0x18) >= 8) at_cancel = flood.Taken;
      said.append(flood.Sent.begin(), flood.Sent.end());
      flood.Sent.clear();
      return done;
    };
    flood.Stop();
    for (int i = 0; i < 100; ++i, platform::HostClock::AdvanceMs(10)) step();
    if (c.InFile) {
      flood.Deliver(zlink::BinaryFrame(ZFILE, 0,
                                       std::string("a.bin\0"
                                                   "100000",
                                                   13),
                                       SubpacketEnd::kCrcW));
      for (int i = 0; i < 100; ++i, platform::HostClock::AdvanceMs(10)) step();
      ASSERT_EQ(LastHeader(said), ZRPOS);
    }
    flood = testsupport::FloodPort(c.PerMs == 10 ? std::size_t{8} << 20 : std::size_t{64} << 20);
    bool done = false;
    if (c.Esc) flood.EscAfter = 100000;
    std::int64_t steps = 0;
    std::size_t delivered_ms = 0;
    while (!done && steps < 5000000) {
      // A slow line: what one millisecond brings, then the clock moves on.
      if (c.PerMs < kScanPerStep && flood.Taken >= delivered_ms * c.PerMs) {
        platform::HostClock::AdvanceMs(1);
        ++delivered_ms;
      }
      done = step();
      ++steps;
      if (c.PerMs >= kScanPerStep && steps % 8 == 0) platform::HostClock::AdvanceMs(1);
    }
    ASSERT_TRUE(done);
    if (c.Esc) {
      EXPECT_EQ(CommError, comm::kErrCancelled);
      ASSERT_GT(at_cancel, 0u);
      EXPECT_LT(at_cancel - flood.EscAfter, 4 * kScanPerStep);
    } else {
      EXPECT_EQ(comm::BaseCode(CommError), comm::kErrZmodemRetries);
      EXPECT_LE(flood.Taken, 11 * std::size_t{kJunkLimit} + 64 * 1024);
    }
  }
}

}  // namespace

// The receiver's pause before each invitation is for a sender that may not be listening yet;
// where the sender has just shown that it waits (its ZRQINIT, the ZEOF of the file before,
// or the ZRQINIT the terminal saw before it started the receive) ZRINIT goes out at once.
// A ZRQINIT already on the line as the receive starts (which it throws away), or arriving
// during the pause, also counts; it is answered once, not again after the invitation.
TEST(ZmodemInvitation, PauseOnlyWhereTheSenderMayNotListenYet) {
  struct Case {
    const char* What;
    bool StartedOnInvitation;
    // The sender's ZRQINIT (after "rz"): 1 before the receive starts, 2 200 ms into the pause,
    // 3 before the receive with its check damaged.
    int AsksFirst;
    int Before;  // what the sender does after the first invitation: 0 nothing, 1 ZRQINIT, 2 a whole file
    bool FirstAtOnce, NextAtOnce;
  };
  const Case cases[] = {
      {"started from the menu", false, 0, 0, false, false},
      {"started on the sender's ZRQINIT", true, 0, 0, true, false},
      {"a ZRQINIT waiting as the receive starts", false, 1, 0, true, false},
      {"a ZRQINIT during the first pause", false, 2, 0, true, false},
      {"a damaged ZRQINIT waiting as the receive starts", false, 3, 0, false, false},
      {"a repeated ZRQINIT", false, 0, 1, false, true},
      {"the ZEOF of a file", false, 0, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    support::VirtualClock clock;
    const fs::path dir = fs::temp_directory_path() / ("vorl_zi_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    testsupport::LoopPort port{8192};
    auto z = ZmodemProtocol::Make(port);
    z->SetDestDir(dir.string());
    z->SetSenderWaiting(c.StartedOnInvitation);
    std::string asks = "Sending.\r\nrz\r" + zlink::HexFrame(ZRQINIT, 0);
    if (c.AsksFirst == 3) {
      char& digit = asks[asks.find("\r\x8a") - 1];  // the check's last hex digit
      digit = digit == '0' ? '1' : '0';
    }
    if (c.AsksFirst == 1 || c.AsksFirst == 3) port.Deliver(asks);
    z->PrepareReceive();
    std::string out;
    // Steps of 10 ms until the receiver has sent `count` ZRINITs; the time that took.
    auto until_zrinit = [&](std::size_t count) {
      const auto start = platform::HostClock::MonotonicMs();
      for (int i = 0; i < 10000; ++i) {
        z->ReceiveStep();
        out += port.TakeSent();
        std::size_t n = 0;
        for (std::size_t at = 0; (at = out.find("**\x18"
                                                "B01",
                                                at)) != std::string::npos;
             ++at)
          ++n;
        if (n >= count) break;
        platform::HostClock::AdvanceMs(10);
      }
      return platform::HostClock::MonotonicMs() - start;
    };
    auto send = [&](std::uint8_t type, std::uint32_t pos, const std::string& data = "",
                    std::optional<SubpacketEnd> end = {}) { SendFromSender(port, type, pos, data, end); };
    if (c.AsksFirst == 2) {
      for (int i = 0; i < 20; ++i) {  // 200 ms into the pause
        z->ReceiveStep();
        platform::HostClock::AdvanceMs(10);
      }
      ASSERT_EQ(port.TakeSent(), "");
      port.Deliver(asks);
    }
    const auto first = until_zrinit(1);
    // "At once" allows the millisecond an idle service point may add to the virtual clock.
    if (c.FirstAtOnce)
      EXPECT_LT(first, 100);
    else
      EXPECT_GE(first, 450);
    if (c.Before == 1) {
      send(ZRQINIT, 0);
    } else if (c.Before == 2) {
      send(ZFILE, 0,
           std::string("c.txt\0"
                       "3",
                       7),
           SubpacketEnd::kCrcW);
      for (int i = 0; i < 5; ++i) z->ReceiveStep();
      send(ZDATA, 0, "abc", SubpacketEnd::kCrcE);
      send(ZEOF, 3);
    }  // else nothing answers: the invitation is repeated after the reply time-out

    const auto next = until_zrinit(2);
    ASSERT_LT(next, 99000) << "no second invitation";
    if (c.NextAtOnce)
      EXPECT_LT(next, 100);  // the steps that take the sender's headers
    else
      EXPECT_GE(next, z->HandshakeWait / 18.2065 * 1000 + 400);  // the reply time-out, then the pause
    fs::remove_all(dir);
  }
}
