#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/comm_error.h"
#include "comm/crc.h"
#include "engine_link.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/host_clock.h"
#include "support/loop_port.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "xfer/dos_path.h"
#include "xfer/ymodem_protocol.h"

namespace {

using platform::HostClock;
using testsupport::LoopPort;
using xfer::YmodemProtocol;

using support::RandomBytes;

std::string CrcBlock(std::uint8_t number, std::string data) {
  std::string b(1, static_cast<char>(data.size() == 1024 ? xfer::kStx : xfer::kSoh));
  b += static_cast<char>(number);
  b += static_cast<char>(255 - number);
  b += data;
  std::uint16_t c = comm::Crc16Block(data.data(), data.size());
  b += static_cast<char>(c >> 8);
  b += static_cast<char>(c & 0xFF);
  return b;
}

std::string Header(const std::string& fields) {
  std::string data = fields;
  data.resize(128, '\0');
  return CrcBlock(0, data);
}

std::uint32_t FileDateOf(const std::string& name) {
  platform::dos::PackedDateTime when;
  platform::dos::GetFileDateTime(name, &when);
  return when.Combined();
}

class Ymodem : public ::testing::Test {
 protected:
  // Runs a receiver alone on what `line` holds.
  std::uint16_t ReceiveFrom(const std::string& line, bool streaming = false) {
    LoopPort port;
    auto rx = YmodemProtocol::Create(port, true, streaming);
    rx->SetDestDir("DL");
    port.Deliver(line);
    rx->Receive();
    return CommError;
  }
  // A receiver into an empty DL.
  std::unique_ptr<YmodemProtocol> FreshReceiver(LoopPort& port, bool streaming) {
    std::filesystem::remove_all(dir_.path() / "DL");
    std::filesystem::create_directories(dir_.path() / "DL");
    auto rx = YmodemProtocol::Create(port, true, streaming);
    rx->SetDestDir("DL");
    return rx;
  }
  // A sender of what `mask` matches, after the receiver's start character `start`.
  static std::unique_ptr<YmodemProtocol> StartedSender(LoopPort& port, const char* mask, bool streaming,
                                                       const char* start) {
    auto tx = YmodemProtocol::Create(port, true, streaming);
    tx->SetFileMask(mask);
    CommError = 0;
    tx->PrepareTransmit();
    port.Deliver(start);
    return tx;
  }
  support::TempDir dir_;
  support::VirtualClock clock_{5};  // last: on once the other members are made, off before they go
};

TEST_F(Ymodem, BatchArrivesWithExactSizesAndDates) {
  struct Case {
    bool Streaming;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_.path() / "DL");
    std::filesystem::create_directories(dir_.path() / "DL");
    std::filesystem::create_directories(dir_.path() / "UP");
    dir_.Write("UP/A.BIN", RandomBytes(1000, 1));
    dir_.Write("UP/B.BIN", RandomBytes(70001, 2));
    dir_.Write("UP/C.BIN", "");
    platform::dos::SetFileDateTime("UP/A.BIN", {0x21, 0});  // 1 January 1980
    LoopPort sport, rport;
    auto tx = YmodemProtocol::Create(sport, true, c.Streaming);
    auto rx = YmodemProtocol::Create(rport, true, c.Streaming);
    tx->SetFileMask("UP/*.BIN");
    rx->SetDestDir("DL");
    auto r = xfertest::RunLink(*tx, sport, *rx, rport);
    EXPECT_EQ(r.SenderError, 0);
    EXPECT_EQ(r.ReceiverError, 0);
    for (const char* name : {"A.BIN", "B.BIN", "C.BIN"})
      EXPECT_EQ(dir_.Read(std::string("DL/") + name), dir_.Read(std::string("UP/") + name)) << name;
    EXPECT_EQ(FileDateOf("DL/A.BIN"), 0x00210000u);
  }
}

TEST_F(Ymodem, HeaderCarriesLowerCaseNameSizeAndOctalDate) {
  std::filesystem::create_directories(dir_.path() / "UP");
  dir_.Write("UP/README.TXT", std::string(1000, 'r'));
  platform::dos::SetFileDateTime("UP/README.TXT", {0x21, 0});
  LoopPort port;
  auto tx = StartedSender(port, "UP\\README.TXT", true, "G");
  for (int i = 0; i < 1000 && port.Sent.size() < 133; ++i) tx->TransmitStep();
  std::string sent = port.TakeSent();
  ASSERT_GE(sent.size(), 133u);
  std::string expected = std::string("readme.txt") + '\0' + "1000 002263523000";
  expected.resize(128, '\0');
  EXPECT_EQ(sent.substr(0, 133), CrcBlock(0, expected));
}

TEST_F(Ymodem, HeaderFieldsFromTheRemote) {
  struct Case {
    std::string Data;
    std::string Stored;  // with DestDir DL
    std::int32_t Size;
    std::uint32_t Date;
    bool BadDate;
  } cases[] = {
      {std::string("data/x.zip\0"
                   "1000 002263523000 100644 0",
                   34),
       "DL\\X.ZIP", 1000, 315532800, false},
      {std::string("a.b\0\0", 5), "DL\\A.B", 0, 0, false},
      {std::string("a.b\0"
                   "12x",
                   7),
       "DL\\A.B", 0, 0, false},
      {std::string("a.b\0"
                   "99999999999",
                   15),
       "DL\\A.B", 0, 0, false},
      {std::string("a.b\0"
                   "5 abc",
                   9),
       "DL\\A.B", 5, 0, true},
      {std::string("a.b\0"
                   "5 0",
                   7),
       "DL\\A.B", 5, 0, false},
      {std::string("a.b\0"
                   "5 14712345670",
                   17),
       "DL\\A.B", 5, 014712345670u, false},
      {std::string("\0"
                   "5",
                   2),
       "DL\\NONAME", 5, 0, false},
      {std::string("..\0"
                   "5",
                   4),
       "DL\\NONAME", 5, 0, false},
      {std::string("../../etc/.\0", 12), "DL\\NONAME", 0, 0, false},
      {std::string("c:\\x\x01y\x1b.t\0", 11), "DL\\X_Y_.T", 0, 0, false},
      // No terminating zero anywhere: every scan stops at the block's end.
      {std::string(128, 'n'), "DL\\" + std::string(64, 'N').substr(0, 76), 0, 0, false},
  };
  for (const Case& c : cases) {
    std::string block = c.Data;
    block.resize(std::max<std::size_t>(block.size(), 128), '\0');
    xfer::YmodemHeader h = xfer::ReadYmodemHeader(reinterpret_cast<const std::uint8_t*>(block.data()), 128);
    EXPECT_EQ(xfer::SafeReceiveName("DL", h.Name), c.Stored) << testing::PrintToString(c.Data);
    EXPECT_EQ(h.Size, c.Size) << testing::PrintToString(c.Data);
    EXPECT_EQ(h.Date, c.Date) << testing::PrintToString(c.Data);
    EXPECT_EQ(h.BadDate, c.BadDate) << testing::PrintToString(c.Data);
  }
}

// The last block is padded; the announced size decides what is kept.
TEST_F(Ymodem, ReceivedFileIsCutOnlyWhenLongerThanAnnounced) {
  struct Case {
    std::string SizeField;
    std::size_t Kept;
    std::uint16_t Error;
  } cases[] = {
      {"1500", 1500, 0},
      {"500", 2048, 0},                      // 1024 or more too long: kept
      {"", 2048, 0},                         // no size: not cut
      {"5000", 2048, comm::kErrBlockShort},  // short: kept as it arrived, and the transfer failed
  };
  std::string data = RandomBytes(2048, 7);
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_.path() / "DL");
    std::filesystem::create_directories(dir_.path() / "DL");
    std::string line = Header(std::string("f.bin") + '\0' + c.SizeField) + CrcBlock(1, data.substr(0, 1024)) +
                       CrcBlock(2, data.substr(1024)) + "\x04" + Header("");
    EXPECT_EQ(ReceiveFrom(line), c.Error) << c.SizeField;
    EXPECT_EQ(dir_.Read("DL/F.BIN"), data.substr(0, c.Kept)) << c.SizeField;
  }
}

TEST_F(Ymodem, ExistingNamesAreNeverReplaced) {
  std::filesystem::create_directories(dir_.path() / "DL");
  dir_.Write("DL/README.TXT", "first");
  dir_.Write("DL/$EADME.TXT", "second");
  dir_.Write("DL/.X", "third");
  // A link under an offered name is an existing file: nothing is written through it.
  std::filesystem::create_symlink(dir_.path() / "elsewhere", dir_.path() / "DL" / "LINK.TXT");
  std::string data(1024, 'n');
  std::string line = Header(std::string("readme.txt") + '\0' + "1024") + CrcBlock(1, data) + "\x04" +
                     Header(std::string(".x") + '\0' + "1024") + CrcBlock(1, data) + "\x04" +
                     Header(std::string("link.txt") + '\0' + "1024") + CrcBlock(1, data) + "\x04" + Header("");
  EXPECT_EQ(ReceiveFrom(line), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "elsewhere"));
  EXPECT_EQ(dir_.Read("DL/$INK.TXT"), data);
  EXPECT_EQ(dir_.Read("DL/README.TXT"), "first");
  EXPECT_EQ(dir_.Read("DL/$EADME.TXT"), "second");
  EXPECT_EQ(dir_.Read("DL/$1ADME.TXT"), data);
  EXPECT_EQ(dir_.Read("DL/.X"), "third");
  EXPECT_EQ(dir_.Read("DL/$.X"), data);
  EXPECT_EQ(xfer::DollarName("C:\\DL\\README.TXT"), "C:\\DL\\$EADME.TXT");
  EXPECT_EQ(xfer::DollarName("A.TXT", 3), "$3.TXT");
}

TEST_F(Ymodem, BatchWithoutAnyFileFailsAfterTheRetries) {
  struct Case {
    bool Streaming;
    std::string Reply;
  } cases[] = {{true, "GGGG\x15\x15"}, {false, "CCCC\x15\x15"}};  // NAK after the fourth wait
  for (const Case& c : cases) {
    LoopPort port;
    auto rx = YmodemProtocol::Create(port, true, c.Streaming);
    std::int64_t start = HostClock::MonotonicMs();
    rx->Receive();
    EXPECT_EQ(CommError, comm::kErrTimeout);
    std::string sent = port.TakeSent();
    EXPECT_EQ(sent, c.Reply) << c.Streaming;
    EXPECT_NEAR(HostClock::MonotonicMs() - start, 60000, 1000);
  }
}

// A sender that leaves as it sends its closing header can lose it (its terminal flushed on
// exit); what the BBS writes next is noise to the receiver. The file arrived whole: the batch
// still ends well, not with the noise warning, and the BBS's text is not lost.
TEST_F(Ymodem, LostClosingHeaderAfterAWholeFileIsNoFailure) {
  const std::string data = RandomBytes(1024, 11);
  for (bool streaming : {true, false}) {
    LoopPort port;
    auto rx = FreshReceiver(port, streaming);
    port.Deliver(Header(std::string("f.bin") + '\0' + "1024") + CrcBlock(1, data) + "\x04" + "\r\nFIM\r\nComando: ");
    rx->Receive();
    EXPECT_EQ(CommError, 0) << streaming;
    EXPECT_EQ(dir_.Read("DL/F.BIN"), data) << streaming;
    // The BBS's text that came instead of the header is kept for the terminal.
    EXPECT_EQ(rx->TextBehindData.Text(), "\r\nFIM\r\nComando: ") << streaming;
  }
}

// The same sender leaving: once its carrier has gone the batch ends at once, with success,
// instead of after the wait for a further header.
TEST_F(Ymodem, CarrierLostWhileAHeaderIsAwaitedEndsTheBatch) {
  const std::string data = RandomBytes(1024, 12);
  for (bool streaming : {true, false}) {
    LoopPort port;
    auto rx = FreshReceiver(port, streaming);
    port.Deliver(Header(std::string("f.bin") + '\0' + "1024") + CrcBlock(1, data) + "\x04");
    CommError = 0;
    rx->PrepareReceive();
    xfer::StepResult r = xfer::kStepAgain;
    // Until the file is in: its EOT taken and the data written.
    while (r != xfer::kStepFinished && !(port.Incoming.empty() && dir_.Read("DL/F.BIN") == data)) r = rx->ReceiveStep();
    port.HasCarrier = false;
    const std::int64_t gone = HostClock::MonotonicMs();
    while (r != xfer::kStepFinished) r = rx->ReceiveStep();
    EXPECT_EQ(CommError, 0) << streaming;
    EXPECT_LT(HostClock::MonotonicMs() - gone, 2000) << streaming;
    EXPECT_EQ(dir_.Read("DL/F.BIN"), data) << streaming;
  }
}

TEST_F(Ymodem, EotWhileAHeaderIsAwaitedEndsTheBatch) {
  LoopPort port;
  auto rx = YmodemProtocol::Create(port, true, false);
  port.Deliver("\x04");
  CommError = 0;
  rx->PrepareReceive();
  for (int i = 0; i < 100000 && port.Sent.size() < 2; ++i) rx->ReceiveStep();
  EXPECT_EQ(port.TakeSent(), "C\x15");
  port.Deliver("\x04");
  while (rx->ReceiveStep() != xfer::kStepFinished) {
  }
  EXPECT_EQ(port.TakeSent(), "\x06");
  // No file came before them: the EOTs ended one whose header was lost (a streaming sender
  // that took a NAK for its start), not an empty batch.
  EXPECT_EQ(CommError, comm::kErrTimeout);
}

// After a whole file the same EOTs (its EOT repeated when the ACK was lost) end the batch well.
TEST_F(Ymodem, EotAfterAWholeFileEndsTheBatchWell) {
  const std::string data = RandomBytes(1024, 13);
  std::filesystem::create_directories(dir_.path() / "DL");
  LoopPort port;
  auto rx = YmodemProtocol::Create(port, true, false);
  rx->SetDestDir("DL");
  port.Deliver(Header(std::string("f.bin") + '\0' + "1024") + CrcBlock(1, data) + "\x04\x04\x04");
  rx->Receive();
  EXPECT_EQ(CommError, 0);
  EXPECT_EQ(dir_.Read("DL/F.BIN"), data);
}

// The pause before the first header's start character lets a sender that is still starting
// begin to listen; after a file's EOT the sender is waiting, and the next header is asked for
// at once. The file's bytes and time stay for the status at the batch's end.
TEST_F(Ymodem, NextHeaderIsAskedForAtOnceAfterAFile) {
  const std::string data = RandomBytes(2048, 14);
  for (bool streaming : {true, false}) {
    LoopPort port;
    auto rx = FreshReceiver(port, streaming);
    CommError = 0;
    rx->PrepareReceive();
    const std::int64_t start = HostClock::MonotonicMs();
    std::string sent;
    std::vector<std::int64_t> at;  // when each byte of `sent` went out
    auto step = [&] {
      const xfer::StepResult r = rx->ReceiveStep();
      for (char c : port.TakeSent()) {
        sent += c;
        at.push_back(HostClock::MonotonicMs() - start);
      }
      return r;
    };
    while (sent.empty()) step();
    EXPECT_GE(at[0], 9 * 55 - 55) << streaming;
    port.Deliver(Header(std::string("f.bin") + '\0' + "2048") + CrcBlock(1, data.substr(0, 1024)));
    const std::int64_t first_block = HostClock::MonotonicMs();
    while (HostClock::MonotonicMs() - first_block < 500) step();
    port.Deliver(CrcBlock(2, data.substr(1024)) + "\x04");
    const std::size_t ack = std::string::npos;
    std::size_t eot_ack = ack;
    while (eot_ack == ack || sent.size() <= eot_ack + 1) {
      step();
      if (eot_ack == ack && dir_.Read("DL/F.BIN") == data) eot_ack = sent.rfind('\x06');
    }
    EXPECT_EQ(sent[eot_ack + 1], streaming ? 'G' : 'C') << streaming;
    EXPECT_LT(at[eot_ack + 1] - at[eot_ack], 55) << streaming;
    port.Deliver(Header(""));
    while (step() != xfer::kStepFinished) {
    }
    EXPECT_EQ(CommError, 0) << streaming;
    EXPECT_EQ(rx->GetBytesTransferred(), 2048) << streaming;
    EXPECT_GE(rx->GetElapsedTicks(), 8) << streaming;
  }
}

// The second file's header is never answered: that file is not sent, so the batch fails.
TEST_F(Ymodem, LaterHeaderNeverAnsweredFailsTheBatch) {
  dir_.Write("A.BIN", "first");
  dir_.Write("B.BIN", "second");
  LoopPort port;
  auto tx = StartedSender(port, "?.BIN", true, "G");
  std::string sent;
  int phase = 0;  // 0: first header out, 1: its file streaming, 2: second header unanswered
  std::size_t second_from = 0;
  for (int i = 0; i < 1000000; ++i) {
    const xfer::StepResult r = tx->TransmitStep();
    sent += port.TakeSent();
    if (r == xfer::kStepFinished) break;
    if (phase == 0 && sent.size() >= 133) {
      port.Deliver("G");
      phase = 1;
    } else if (phase == 1 && r == xfer::kStepWaiting && sent.back() == '\x04') {
      port.Deliver("\x06G");
      second_from = sent.size();
      phase = 2;
    }
  }
  ASSERT_EQ(phase, 2);
  EXPECT_EQ(sent.substr(second_from, 3), std::string("\x01\x00\xFF", 3));
  EXPECT_EQ(CommError, comm::kErrTimeout);
}

// A receiver that answers the header with two CANs has cancelled: the batch ends at once
// with 9902 and no closing header, as an Xmodem send does. One CAN alone is not a cancel;
// after the reply wait the header goes again.
TEST_F(Ymodem, CancelInReplyToTheHeaderEndsTheBatch) {
  dir_.Write("A.BIN", "first");
  const std::string header_start("\x01\x00\xFF", 3);
  const struct {
    const char* What;
    std::string Reply;
    std::size_t Headers;  // block 0 sent, the closing header included
    bool Finished;
  } cases[] = {
      {"two CANs", "\x18\x18", 1, true},
      {"one CAN, then silence", "\x18", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    LoopPort port;
    auto tx = StartedSender(port, "A.BIN", false, "C");
    std::string sent;
    bool replied = false, finished = false;
    const std::int64_t start = HostClock::MonotonicMs();
    while (!finished && HostClock::MonotonicMs() - start < 7000) {  // the reply wait is 5 s
      finished = tx->TransmitStep() == xfer::kStepFinished;
      sent += port.TakeSent();
      if (!replied && sent.size() >= 133) {
        port.Deliver(c.Reply);
        replied = true;
      }
    }
    std::size_t headers = 0;
    for (std::size_t at = sent.find(header_start); at != std::string::npos; at = sent.find(header_start, at + 1))
      ++headers;
    EXPECT_EQ(headers, c.Headers);
    EXPECT_EQ(finished, c.Finished);
    if (c.Finished) {
      EXPECT_EQ(CommError, comm::kErrCancelled);
      EXPECT_LT(HostClock::MonotonicMs() - start, 1000);
    }
  }
}

// The streaming sender keeps streaming when the receiver asks with 'C', as a receiver that
// cannot stream does; such a receiver still answers every block, perhaps only after the
// EOT is out. Its ACKs are not the EOT's, and a block it NAKs or never answers is lost for
// good: the send fails (cancel sequence, too many errors) instead of ending well.
TEST_F(Ymodem, StreamToAReceiverThatAnswersEveryBlock) {
  dir_.Write("UP.BIN", RandomBytes(3000, 14));  // three blocks
  struct Case {
    const char* Label;
    std::string First, Later;  // the answers to the first block and to each further one
    bool Late;                 // the answers to the blocks come only once the EOT is out
    std::string EotReply;      // to the first EOT (an ACK and 'C' answer the second)
    std::uint16_t Error;
    int BlocksSent;
  } cases[] = {
      {"takes the stream", "\x06", "\x06", false, "\x15", 0, 3},
      {"takes the stream, answers late", "\x06", "\x06", true, "\x15", 0, 3},
      {"loses the second block, answers late", "\x06", "\x15", true, "\x15", comm::kErrTooManyErrors, 3},
      {"loses the second block", "\x06", "\x15", false, "\x15", comm::kErrTooManyErrors, 2},
      {"silent after the header", "", "", false, "", comm::kErrTooManyErrors, 3},
      {"cancels", "\x18\x18", "", false, "", comm::kErrCancelled, 1},
  };
  for (const Case& c : cases) {
    LoopPort port;
    auto tx = StartedSender(port, "UP.BIN", true, "C");
    const std::int64_t start = HostClock::MonotonicMs();
    std::string out, held;
    std::size_t seen = 0;
    int headers = 0, blocks = 0, eots = 0;
    bool ask_for_data = false;
    for (;;) {
      const xfer::StepResult r = tx->TransmitStep();
      out += port.TakeSent();
      if (r == xfer::kStepFinished || HostClock::MonotonicMs() - start > 300000) break;
      // Header blocks are 133 bytes, data blocks 1029 (CRC); anything else one byte.
      while (seen < out.size()) {
        const char b = out[seen];
        const std::size_t unit = b == xfer::kSoh ? 133 : b == xfer::kStx ? 1029 : 1;
        if (seen + unit > out.size()) break;
        seen += unit;
        if (b == xfer::kSoh && ++headers == 1) {
          port.Deliver("\x06");  // the header's ACK; the 'C' for the data follows
          ask_for_data = true;
        } else if (b == xfer::kStx) {
          const std::string& answer = ++blocks == 1 ? c.First : c.Later;
          if (c.Late)
            held += answer;
          else
            port.Deliver(answer);
        } else if (b == xfer::kEot) {
          port.Deliver(held + (++eots == 1 ? c.EotReply : std::string("\x06") + 'C'));
          held.clear();
        }
      }
      if (ask_for_data && r == xfer::kStepWaiting && port.Incoming.empty()) {
        port.Deliver("C");
        ask_for_data = false;
      }
    }
    EXPECT_EQ(CommError, c.Error) << c.Label;
    EXPECT_EQ(blocks, c.BlocksSent) << c.Label;
    EXPECT_EQ(out.find("\x18\x18\x18\x08\x08\x08") != std::string::npos, c.Error == comm::kErrTooManyErrors) << c.Label;
    EXPECT_LT(HostClock::MonotonicMs() - start, 40000) << c.Label;
  }
}

TEST_F(Ymodem, MaskMatchingNothingSendsNoHeader) {
  LoopPort port;
  auto tx = YmodemProtocol::Create(port, true, true);
  tx->SetFileMask("NOTHING*.*");
  port.Deliver("G");
  tx->Transmit();
  EXPECT_EQ(CommError, comm::kErrNoFileMatch);
  EXPECT_TRUE(port.Sent.empty());
}

}  // namespace
