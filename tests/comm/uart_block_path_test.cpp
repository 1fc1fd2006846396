// The block path (the machine draining the receive FIFO, and the line behind it, for the
// driver's handler; the handler filling the transmit FIFO in runs) against the register
// path byte by byte: the same scripted line and program run through both, and after every
// step the buffers, the flow-control state, the error accounting, what went out on the
// line and what the program read must be the same.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/ioport.h"
#include "port_fixture.h"
#include "support/random_bytes.h"

namespace comm {
namespace {

using platform::uart::kLsrFraming;
using platform::uart::kLsrParity;
using support::RandomBytes;

class UartBlockPath : public PortFixture {
 protected:
  struct Setup {
    const char* What;
    std::function<void(SerialPort&, testsupport::ScriptedLine&)> Flow;
  };
  using Step = std::function<std::string(SerialPort&, testsupport::ScriptedLine&)>;

  // Everything the rest of the program can see of the port, as text.
  static std::string State(SerialPort& port, testsupport::ScriptedLine& line) {
    PortRecord* p = port.Port;
    std::ostringstream s;
    s << "rx " << p->RxCount << " [";
    for (std::uint16_t i = 1; i <= p->RxCount; ++i) {
      std::uint8_t c = 0;
      PeekChar(p, c, i);
      s << int(c) << ' ';
    }
    s << "] tx " << p->TxCount << " ls " << int(p->LineStatus) << " dropped " << p->RxDropped << " xoff_sent "
      << p->XoffSent << " held_by_xoff " << p->TxHeldByXoff << " hw_held " << p->HwRxHeld << " block "
      << int(p->TxBlock) << " mcr " << int(p->ModemControl) << " msr " << int(p->ModemStatus) << " rts " << line.Rts()
      << " waiting " << line.Pending() << " sent [";
    for (char c : line.TakeSent()) s << int(static_cast<std::uint8_t>(c)) << ' ';
    s << ']';
    return s.str();
  }

  std::vector<std::string> Run(bool block_path, const Setup& setup, const std::vector<Step>& steps) {
    auto& line = Attach(0);
    line.PeerLines = {true, true, false, true};
    platform::io::SetBlockPath(block_path);
    auto port = SerialPort::InitDefault(0, 115200);
    EXPECT_TRUE(port);
    SetFifo(port->BaseAddress(), true, 8);
    port->SetDtr(true);
    setup.Flow(*port, line);
    std::vector<std::string> states;
    for (const Step& step : steps) {
      std::string read = step(*port, line);
      Pump(300);
      states.push_back(read + " | " + State(*port, line));
    }
    port.reset();
    ClosePortsAtExit();
    platform::io::SetBlockPath(true);
    return states;
  }

  void ExpectSameOnBothPaths(const std::vector<Setup>& setups, const std::vector<Step>& steps) {
    for (const Setup& setup : setups) {
      SCOPED_TRACE(setup.What);
      const std::vector<std::string> by_byte = Run(false, setup, steps);
      const std::vector<std::string> by_block = Run(true, setup, steps);
      ASSERT_EQ(by_byte.size(), by_block.size());
      for (std::size_t i = 0; i < by_byte.size(); ++i) EXPECT_EQ(by_block[i], by_byte[i]) << "after step " << i + 1;
    }
  }
};

// The program reads n bytes one at a time, keeping each result code.
std::string ReadChars(SerialPort& port, int n) {
  std::string out;
  for (int i = 0; i < n && port.CharReady(); ++i) {
    std::uint8_t c = 0;
    port.GetChar(c);
    out += std::to_string(c) + (CommError ? "!" + std::to_string(CommError) : "") + ' ';
  }
  return out;
}

std::string ReadBlock(SerialPort& port, std::uint16_t n) {
  std::string out(n, '\0');
  std::uint16_t got = 0;
  if (port.InBuffUsed() > 0) port.GetBlock(out.data(), n, got, {});
  out.resize(got);
  return std::to_string(got) + ":" + std::to_string(std::hash<std::string>{}(out));
}

TEST_F(UartBlockPath, SameAsByteByByteAcrossFlowControlAndErrors) {
  const std::vector<Setup> setups = {
      {"no flow control: the buffer overflows", [](SerialPort&, testsupport::ScriptedLine&) {}},
      {"RTS flow with a peer that obeys it",
       [](SerialPort& port, testsupport::ScriptedLine& line) {
         line.ObeyRts = true;
         port.EnableHardwareFlow(1500, 400, kHwRxRts | kHwTxCts);
       }},
      {"XON/XOFF both ways", [](SerialPort& port, testsupport::ScriptedLine&) { port.EnableXonXoff(1200, 300); }},
  };
  const std::vector<Step> steps = {
      // More than the buffer holds in one go, then read in pieces.
      [](SerialPort&, testsupport::ScriptedLine& line) {
        line.Write(RandomBytes(3000, 1));
        return std::string();
      },
      [](SerialPort& port, testsupport::ScriptedLine&) { return ReadBlock(port, 700); },
      [](SerialPort& port, testsupport::ScriptedLine&) { return ReadChars(port, 50); },
      [](SerialPort& port, testsupport::ScriptedLine&) { return ReadBlock(port, 2048); },
      [](SerialPort& port, testsupport::ScriptedLine&) { return ReadBlock(port, 2048); },
      // The peer's XOFF and XON (data to the program when nobody obeys them) while the
      // program sends.
      [](SerialPort& port, testsupport::ScriptedLine& line) {
        std::uint16_t sent = 0;
        port.PutBlock("abcdefghijklmnopqrstuvwxyz", 26, sent);
        line.Write(RandomBytes(40, 2) + "\x13" + RandomBytes(60, 3));
        return std::to_string(sent);
      },
      [](SerialPort& port, testsupport::ScriptedLine& line) {
        std::uint16_t sent = 0;
        port.PutBlock("0123456789", 10, sent);
        line.Write(RandomBytes(25, 4) + "\x11" + RandomBytes(700, 5));
        return std::to_string(sent);
      },
      [](SerialPort& port, testsupport::ScriptedLine&) { return ReadChars(port, 200); },
      // Characters with errors in the middle of a stream, where a block would run over them,
      // and one arriving at once into a full FIFO (an overrun).
      [](SerialPort&, testsupport::ScriptedLine& line) {
        line.Write(RandomBytes(21, 6));
        line.WriteWithErrors('P', kLsrParity);
        line.Write(RandomBytes(100, 7));
        line.WriteWithErrors('F', kLsrFraming);
        line.Write(RandomBytes(3, 8));
        return std::string();
      },
      [](SerialPort& port, testsupport::ScriptedLine&) { return ReadChars(port, 2000); },
      [](SerialPort&, testsupport::ScriptedLine& line) {
        for (int i = 0; i < 20; ++i) line.Inject(static_cast<std::uint8_t>('a' + i));
        line.Write(RandomBytes(37, 9));
        line.Inject('F', kLsrFraming);
        return std::string();
      },
      [](SerialPort& port, testsupport::ScriptedLine&) { return ReadChars(port, 2000); },
      // Carrier drops while a long stream is still coming.
      [](SerialPort&, testsupport::ScriptedLine& line) {
        line.Write(RandomBytes(1800, 8));
        line.PeerLines.Dcd = false;
        return std::string();
      },
      [](SerialPort& port, testsupport::ScriptedLine&) { return ReadBlock(port, 2048); },
      [](SerialPort& port, testsupport::ScriptedLine&) { return ReadBlock(port, 2048); },
  };
  ExpectSameOnBothPaths(setups, steps);
}

// The far side acts when the UART has sent the nth byte of the step (counted from 1),
// so that holds and a full line arrive in the middle of a transmit FIFO's run.
void AtSentByte(testsupport::ScriptedLine& line, std::vector<std::pair<int, std::function<void()>>> acts) {
  auto count = std::make_shared<int>(0);
  line.OnSend = [count, acts = std::move(acts)](std::uint8_t) {
    ++*count;
    for (const auto& [at, act] : acts)
      if (at == *count) act();
  };
}

std::string Send(SerialPort& port, const std::string& data) {
  std::uint16_t sent = 0;
  port.PutBlock(data.data(), static_cast<std::uint16_t>(data.size()), sent);
  return std::to_string(sent) + (CommError ? "!" + std::to_string(CommError) : "");
}

TEST_F(UartBlockPath, TransmitSameAsByteByByteAcrossHoldsAndAFullLine) {
  const std::vector<Setup> setups = {
      {"no flow control", [](SerialPort&, testsupport::ScriptedLine&) {}},
      {"CTS and RTS flow",
       [](SerialPort& port, testsupport::ScriptedLine&) { port.EnableHardwareFlow(1500, 400, kHwRxRts | kHwTxCts); }},
      {"XON/XOFF both ways", [](SerialPort& port, testsupport::ScriptedLine&) { port.EnableXonXoff(1200, 300); }},
  };
  const std::vector<Step> steps = {
      // CTS drops, an XOFF comes and the line stops taking bytes, each in the middle of a
      // FIFO's worth; then each is lifted in turn.
      [](SerialPort& port, testsupport::ScriptedLine& line) {
        AtSentByte(line, {{507, [&line] { line.PeerLines.Cts = false; }},
                          {903, [&line] { line.Write("\x13"); }},
                          {1301, [&line] { line.Accepting = false; }}});
        return Send(port, RandomBytes(2000, 11));
      },
      [](SerialPort&, testsupport::ScriptedLine& line) {
        line.PeerLines.Cts = true;
        return std::string();
      },
      [](SerialPort&, testsupport::ScriptedLine& line) {
        line.Write("\x11");
        return std::string();
      },
      [](SerialPort& port, testsupport::ScriptedLine& line) {
        line.Accepting = true;
        return ReadChars(port, 10);
      },
      // Across the end of the ring, with the peer's data and flow characters arriving while
      // the FIFO is filled.
      [](SerialPort& port, testsupport::ScriptedLine& line) {
        AtSentByte(line, {{5, [&line] { line.Write(RandomBytes(40, 12)); }},
                          {650, [&line] { line.Write("\x13" + RandomBytes(30, 13)); }}});
        return Send(port, RandomBytes(2070, 14));
      },
      [](SerialPort& port, testsupport::ScriptedLine& line) {
        line.Write("\x11");
        return ReadChars(port, 100) + Send(port, RandomBytes(300, 15));
      },
      [](SerialPort& port, testsupport::ScriptedLine&) {
        std::uint16_t sent = 0;
        const std::string text = RandomBytes(40, 16);
        port.PutBlockByChar(text.data(), 40, sent);
        return std::to_string(sent) + ReadChars(port, 100);
      },
  };
  ExpectSameOnBothPaths(setups, steps);
}

}  // namespace
}  // namespace comm
