#include "term/xymodem_launchers.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/comm_error.h"
#include "comm/crc.h"
#include "comm/port_record.h"
#include "comm/serial_port.h"
#include "platform/dos/host_clock.h"
#include "session/setup_record.h"
#include "support/scripted_line.h"
#include "support/temp_dir.h"
#include "term/transfer_front_end.h"

namespace {

// A far-side Xmodem sender answering the port's start character, ACKs and NAKs.
struct ScriptedSender {
  testsupport::ScriptedLine* Line = nullptr;
  std::string File;
  std::size_t Next = 0;  // 0-based block being offered
  bool Eot = false;
  bool Done = false;
  int Naks = 0;

  std::string Block(std::size_t index) const {
    std::string data = File.substr(index * 128, 128);
    std::uint8_t n = static_cast<std::uint8_t>(index + 1);
    std::string b{static_cast<char>(0x01), static_cast<char>(n), static_cast<char>(255 - n)};
    b += data;
    std::uint16_t c = comm::Crc16Block(data.data(), data.size());
    b += static_cast<char>(c >> 8);
    b += static_cast<char>(c & 0xFF);
    return b;
  }
  void OnByte(std::uint8_t b) {
    if (Done) return;
    std::size_t blocks = File.size() / 128;
    if (b == 'C' && Next == 0 && !Eot) {
      Line->Write(Block(0));
    } else if (b == 0x06) {
      if (Eot) {
        Done = true;
      } else if (++Next < blocks) {
        Line->Write(Block(Next));
      } else {
        Eot = true;
        Line->Write("\x04");
      }
    } else if (b == 0x15) {
      // A block that keeps failing: give up rather than offer it for ever.
      if (++Naks > 10)
        Line->Write("\x18\x18\x18");
      else
        Line->Write(Eot ? std::string("\x04") : Block(Next));
    }
  }
};

// With software flow control on, 11h and 13h in the data and in block numbers 17 and 19
// must still arrive: the port treats them as data while Xmodem runs.
TEST(XymodemLaunchers, XmodemDownloadKeepsXonAndXoffBytes) {
  support::TempDir dir;
  testsupport::ScriptedPorts machine;
  testsupport::ScriptedLine& line = machine.Attach(0);
  auto port = comm::SerialPort::InitDefault(0, 38400);
  ASSERT_TRUE(port);
  port->EnableXonXoff(2000, 1500);
  ASSERT_EQ(port->Port->SwFlowOptions, 3);

  ScriptedSender peer;
  peer.Line = &line;
  for (int i = 0; i < 20 * 128; ++i) peer.File.push_back(static_cast<char>(i % 2 ? 0x11 : 0x13));
  line.OnSend = [&](std::uint8_t b) { peer.OnByte(b); };

  session::SetupRecord setup;
  setup.ModemModel = 0;  // a hand-made record: the estimates must not divide by zero
  term::SetTransferPort(port.get(), setup);
  term::XmodemDownload("IN.BIN");
  EXPECT_EQ(CommError, 0);
  EXPECT_TRUE(peer.Done);
  EXPECT_TRUE(dir.Read("downloads/IN.BIN") == peer.File);  // no download directory set: downloads/
  EXPECT_EQ(port->Port->SwFlowOptions, 3);                 // the setting is back
  term::SetTransferPort(nullptr, setup);
  port->Done();
}

// Every download launcher gives its engine the accept-file hook: the program's own files are
// never written, whatever name the user (Xmodem) or the sender (Ymodem) gives.
TEST(XymodemLaunchers, DownloadsNeverWriteTheProgramsOwnFiles) {
  support::TempDir dir;
  dir.Write("vorlink.ini", "[settings]\n");
  testsupport::ScriptedPorts machine;
  testsupport::ScriptedLine& line = machine.Attach(0);
  auto port = comm::SerialPort::InitDefault(0, 38400);
  ASSERT_TRUE(port);
  ScriptedSender peer;
  peer.Line = &line;
  peer.File = std::string(128, 'x') + "com2 = exec sh\n";
  peer.File.resize(256, '\x1a');
  line.OnSend = [&](std::uint8_t b) { peer.OnByte(b); };
  session::SetupRecord setup;
  term::SetTransferPort(port.get(), setup);
  for (const char* name : {"VORLINK.INI", "setup.cin", ".profile"}) {
    term::XmodemDownload(name);
    EXPECT_EQ(CommError, comm::kErrFileRefused) << name;
  }
  EXPECT_EQ(dir.Read("vorlink.ini"), "[settings]\n");
  EXPECT_EQ(dir.Read("setup.cin"), "");
  EXPECT_EQ(dir.Read(".profile"), "");
  term::SetTransferPort(nullptr, setup);
  port->Done();
}

}  // namespace
