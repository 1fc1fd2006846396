#include "term/xymodem_launchers.h"

#include <gtest/gtest.h>

#include <string>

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
  testsupport::ScriptedLine* line = nullptr;
  std::string file;
  std::size_t next = 0;  // 0-based block being offered
  bool eot = false;
  bool done = false;
  int naks = 0;

  std::string Block(std::size_t index) const {
    std::string data = file.substr(index * 128, 128);
    std::uint8_t n = static_cast<std::uint8_t>(index + 1);
    std::string b{static_cast<char>(0x01), static_cast<char>(n), static_cast<char>(255 - n)};
    b += data;
    std::uint16_t c = comm::Crc16Block(data.data(), data.size());
    b += static_cast<char>(c >> 8);
    b += static_cast<char>(c & 0xFF);
    return b;
  }
  void OnByte(std::uint8_t b) {
    if (done) return;
    std::size_t blocks = file.size() / 128;
    if (b == 'C' && next == 0 && !eot) {
      line->Write(Block(0));
    } else if (b == 0x06) {
      if (eot) {
        done = true;
      } else if (++next < blocks) {
        line->Write(Block(next));
      } else {
        eot = true;
        line->Write("\x04");
      }
    } else if (b == 0x15) {
      // A block that keeps failing: give up rather than offer it for ever.
      if (++naks > 10)
        line->Write("\x18\x18\x18");
      else
        line->Write(eot ? std::string("\x04") : Block(next));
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
  peer.line = &line;
  for (int i = 0; i < 20 * 128; ++i) peer.file.push_back(static_cast<char>(i % 2 ? 0x11 : 0x13));
  line.on_send = [&](std::uint8_t b) { peer.OnByte(b); };

  session::SetupRecord setup;
  setup.ModemModel = 0;  // a hand-made record: the estimates must not divide by zero
  term::SetTransferPort(port.get(), setup);
  term::XmodemDownload("IN.BIN");
  EXPECT_EQ(CommError, 0);
  EXPECT_TRUE(peer.done);
  EXPECT_TRUE(dir.Read("downloads/IN.BIN") == peer.file);  // no download directory set: downloads/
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
  peer.line = &line;
  peer.file = std::string(128, 'x') + "com2 = exec sh\n";
  peer.file.resize(256, '\x1a');
  line.on_send = [&](std::uint8_t b) { peer.OnByte(b); };
  session::SetupRecord setup;
  term::SetTransferPort(port.get(), setup);
  for (const char* name : {"VORLINK.INI", "setup.cin", ".profile"}) {
    term::XmodemDownload(name);
    EXPECT_EQ(CommError, 9919) << name;
  }
  EXPECT_EQ(dir.Read("vorlink.ini"), "[settings]\n");
  EXPECT_EQ(dir.Read("setup.cin"), "");
  EXPECT_EQ(dir.Read(".profile"), "");
  term::SetTransferPort(nullptr, setup);
  port->Done();
}

}  // namespace
