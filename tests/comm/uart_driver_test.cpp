#include "comm/uart_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/comm_error.h"
#include "comm/mem_checked.h"
#include "platform/dos/host_clock.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"
#include "platform/pc/pic8259.h"
#include "port_fixture.h"
#include "support/random_bytes.h"

namespace comm {
namespace {

using platform::io::UartVariant;

class UartDriver : public PortFixture {};

std::uint8_t Take(SerialPort& port) {
  std::uint8_t c = 0;
  port.GetChar(c);
  return c;
}

// Both directions on every chip: the 8250B path without the IER rewrite, the FIFO drain
// of a 16550A with its trigger level and character time-out.
TEST_F(UartDriver, BytesMoveBothWaysOnEveryChip) {
  struct Case {
    UartVariant Variant;
    bool Fifo;
    bool NoRearm;
  } cases[] = {{UartVariant::k8250B, false, true},
               {UartVariant::k16450, false, false},
               {UartVariant::k16550, false, false},
               {UartVariant::k16550A, false, false},
               {UartVariant::k16550A, true, false}};
  for (const auto& c : cases) {
    auto& line = Attach(0, c.Variant);
    auto port = SerialPort::InitDefault(0, 19200);
    ASSERT_TRUE(port);
    EXPECT_EQ(port->Port->NoIerRearm, c.NoRearm);
    if (c.Fifo) SetFifo(port->BaseAddress(), true, 8);
    const std::string out = "The quick brown fox jumps over the lazy dog";
    port->PutString(out);
    line.Write(out + out);
    Settle(line);
    for (int i = 0; i < 20; ++i) platform::IdleWait(1);  // the FIFO time-out for the tail
    EXPECT_EQ(line.TakeSent(), out) << int(c.Variant) << c.Fifo;
    std::string in;
    while (port->CharReady()) in.push_back(static_cast<char>(Take(*port)));
    EXPECT_EQ(in, out + out) << int(c.Variant) << c.Fifo;
    EXPECT_EQ(CommError, 0);
  }
}

TEST_F(UartDriver, XonXoffReceiveFlowAtHighAndLowMarks) {
  auto& line = Attach();
  auto port = SerialPort::InitDefault(0, 2400);
  ASSERT_TRUE(port);
  port->EnableXonXoff(2000, 1500);
  ASSERT_EQ(CommError, 0);
  Feed(line, 2000);
  EXPECT_EQ(port->InBuffUsed(), 2000);
  EXPECT_EQ(line.TakeSent(), "");
  Feed(line, 1);  // arrives while 2000 wait: one XOFF, and the byte is kept
  EXPECT_EQ(line.TakeSent(), "\x13");
  EXPECT_EQ(port->InBuffUsed(), 2001);
  EXPECT_EQ(port->XonXoffState(), 3);
  Feed(line, 20);
  EXPECT_EQ(line.TakeSent(), "");  // no second XOFF
  while (port->InBuffUsed() > 1500) Take(*port);
  Pump();
  EXPECT_EQ(line.TakeSent(), "");  // 1500 left: not below the low mark yet
  Take(*port);
  Pump();
  EXPECT_EQ(line.TakeSent(), "\x11");
  EXPECT_EQ(port->XonXoffState(), 1);
}

TEST_F(UartDriver, XoffFromTheLineHoldsTransmissionWhenObeyed) {
  auto& line = Attach();
  auto port = SerialPort::InitDefault(0, 2400);
  ASSERT_TRUE(port);
  port->EnableXonXoffEx(2000, 1500, kSwFlowObey);
  // The peer answers the first byte with XOFF: what was in progress still goes out.
  line.OnSend = [&line](std::uint8_t b) {
    if (b == 'A') line.Write("\x13");
  };
  port->PutString("ABCDEFGHIJ");
  Pump(200);
  const std::string before = line.TakeSent();
  EXPECT_GE(before.size(), 1u);
  EXPECT_LE(before.size(), 2u);
  EXPECT_EQ(port->XonXoffState(), 2);
  EXPECT_EQ(port->InBuffUsed(), 0);  // flow bytes are not data
  Pump(200);
  EXPECT_EQ(line.TakeSent(), "");
  line.Write("\x11");
  Settle(line);
  EXPECT_EQ(before + line.TakeSent(), "ABCDEFGHIJ");
  EXPECT_EQ(port->InBuffUsed(), 0);
}

// A far side with XON/XOFF both ways, like a program behind a pty: it echoes what it
// reads, stops reading while our XOFF holds it, and holds us with its own XOFF once its
// input buffer fills. The program keeps its transmit buffer full and reads in bursts.
// When a burst drains the receive buffer, the XON we owe must go out although our
// transmitter is held: queued behind the held data (or lost when the buffer is full), it
// never arrives, and both sides wait for each other.
TEST_F(UartDriver, XonAfterADrainedBufferGoesOutPastAHeldTransmitter) {
  std::string out(30000, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + i % 26);
  for (const bool by_block : {true, false}) {
    SCOPED_TRACE(by_block ? "read with GetBlock" : "read with GetChar");
    auto& line = Attach();
    auto port = SerialPort::InitDefault(0, 115200);
    ASSERT_TRUE(port);
    SetFifo(port->BaseAddress(), true, 8);
    port->EnableXonXoff(1200, 300);
    constexpr std::size_t kPeerRoom = 512;
    std::string peer_buffer;
    bool held = false;        // by our XOFF
    bool holding_us = false;  // its XOFF is in force
    line.OnSend = [&](std::uint8_t b) {
      if (b == 0x13) {
        held = true;
      } else if (b == 0x11) {
        held = false;
      } else {
        peer_buffer.push_back(static_cast<char>(b));
        if (!holding_us && peer_buffer.size() >= kPeerRoom - 64) {
          line.Write("\x13");
          holding_us = true;
        }
      }
    };
    std::size_t queued = 0;
    std::string in;
    for (int round = 0; round < 20000 && in.size() < out.size(); ++round) {
      std::uint16_t sent = 0;
      const auto room = static_cast<std::uint16_t>(std::min<std::size_t>(port->OutBuffFree(), out.size() - queued));
      if (room > 0) port->PutBlock(out.data() + queued, room, sent);
      queued += sent;
      if (round % 32 == 0) {
        char got[2048];
        std::uint16_t n = 0;
        if (by_block) {
          if (port->InBuffUsed() > 0) port->GetBlock(got, sizeof got, n, {});
        } else {
          for (; n < sizeof got && port->CharReady(); ++n) got[n] = static_cast<char>(Take(*port));
        }
        in.append(got, n);
      }
      // The far side reads (and echoes) a little at a time, while it is not held.
      if (!held && line.Pending() == 0) {
        const std::size_t echo = std::min<std::size_t>(peer_buffer.size(), 64);
        line.Write(peer_buffer.substr(0, echo));
        peer_buffer.erase(0, echo);
        if (holding_us && peer_buffer.size() < kPeerRoom / 2) {
          line.Write("\x11");
          holding_us = false;
        }
      }
      Pump(4);
    }
    EXPECT_EQ(in.size(), out.size()) << "stuck: far side " << (held ? "held" : "free") << ", " << port->OutBuffUsed()
                                     << " bytes queued, flow state " << int(port->XonXoffState());
    EXPECT_TRUE(in == out.substr(0, in.size()));
    port.reset();
  }
}

// A flush of the receive buffer owes the far side its XON just as a read does, and it must
// arrive while the far side's XOFF holds our transmitter, and when the transmit buffer is
// flushed with it.
TEST_F(UartDriver, FlushOfAHeldReceiveBufferSendsTheXon) {
  for (const bool both : {false, true}) {
    SCOPED_TRACE(both ? "both buffers flushed" : "receive buffer flushed");
    auto& line = Attach();
    auto port = SerialPort::InitDefault(0, 2400);
    ASSERT_TRUE(port);
    port->EnableXonXoff(1200, 300);
    Feed(line, 1300);
    line.Write("\x13");  // the far side holds us too
    Settle(line);
    port->PutString("queued behind the hold");
    Pump();
    EXPECT_EQ(line.TakeSent(), "\x13");
    port->FlushPortBuffers(true, both);
    Pump();
    EXPECT_EQ(line.TakeSent(), "\x11");
    EXPECT_EQ(port->XonXoffState(), 2);  // only the far side's hold is left
    port.reset();
  }
}

// Line-speed emulation above 1000 characters a second: a character then takes less than
// the clock's millisecond, and a program that keeps the transmit buffer full must still get
// the line's whole rate, both ways.
TEST_F(UartDriver, PacedLineKeepsItsRateBothWaysAt115200) {
  auto& line = Attach();
  platform::io::SetPacing(true);
  auto port = SerialPort::InitDefault(0, 115200);
  ASSERT_TRUE(port);
  SetFifo(port->BaseAddress(), true, 8);
  const std::string chunk(256, 't');
  line.Write(std::string(4000, 'r'));
  std::size_t received = 0;
  const std::int64_t start = platform::HostClock::MonotonicMs();
  while (platform::HostClock::MonotonicMs() - start < 250) {
    std::uint16_t sent = 0;
    if (port->OutBuffFree() >= chunk.size()) port->PutBlock(chunk.data(), chunk.size(), sent);
    char got[2048];
    std::uint16_t n = 0;
    if (port->InBuffUsed() > 0) port->GetBlock(got, sizeof got, n, {});
    received += n;
    platform::IdleWait(1);
  }
  // 250 ms at 11520 characters a second: 2880, less what the start and the end cut off.
  EXPECT_NEAR(static_cast<double>(line.TakeSent().size()), 2880.0, 60.0) << "sent";
  EXPECT_NEAR(static_cast<double>(received), 2880.0, 60.0) << "received";
  platform::io::SetPacing(false);
}

TEST_F(UartDriver, FlowBytesAreDataWhenNotObeyed) {
  auto& line = Attach();
  auto port = SerialPort::InitDefault(0, 2400);
  ASSERT_TRUE(port);
  line.Write("\x13");
  Settle(line);
  port->PutString("hello");
  Pump(200);
  EXPECT_EQ(line.TakeSent(), "hello");
  line.Write("\x11");
  Settle(line);
  EXPECT_EQ(port->InBuffUsed(), 2);
  EXPECT_EQ(Take(*port), 0x13);
  EXPECT_EQ(Take(*port), 0x11);
}

TEST_F(UartDriver, RtsReceiveFlowDropsRisesAndFlushRaises) {
  auto& line = Attach();
  auto port = SerialPort::InitDefault(0, 2400);
  ASSERT_TRUE(port);
  port->EnableHardwareFlow(1800, 200, kHwRxRts | kHwTxCts);
  port->SetDtr(true);
  line.PeerLines.Cts = true;
  Pump();
  ASSERT_TRUE(line.Rts());
  Feed(line, 1800);
  EXPECT_TRUE(line.Rts());
  Feed(line, 1);  // arrives while 1800 wait
  EXPECT_FALSE(line.Rts());
  EXPECT_TRUE(line.Dtr());
  EXPECT_EQ(port->HardwareFlowStatus(), 3);
  while (port->InBuffUsed() > 200) Take(*port);
  EXPECT_FALSE(line.Rts());
  Take(*port);  // 199 left
  EXPECT_TRUE(line.Rts());
  Feed(line, 1700);
  EXPECT_FALSE(line.Rts());
  port->FlushInBuffer();
  EXPECT_TRUE(line.Rts());
  EXPECT_EQ(port->InBuffUsed(), 0);
}

TEST_F(UartDriver, CtsHoldsAndReleasesTransmission) {
  auto& line = Attach();
  auto port = SerialPort::InitDefault(0, 2400);
  ASSERT_TRUE(port);
  line.PeerLines.Cts = false;
  Pump();
  port->EnableHardwareFlow(1800, 200, kHwRxRts | kHwTxCts);
  port->PutString("data");
  Pump(200);
  EXPECT_EQ(line.TakeSent(), "");
  EXPECT_EQ(port->HardwareFlowStatus(), 2);
  line.PeerLines.Cts = true;  // the modem status interrupt restarts the transmitter
  Pump(200);
  EXPECT_EQ(line.TakeSent(), "data");
  EXPECT_EQ(port->HardwareFlowStatus(), 1);
}

// A 16550A's transmitter interrupt fills its whole FIFO; CTS dropping holds the rest of the
// buffer once the driver has seen it.
TEST_F(UartDriver, TransmitterInterruptFillsTheFifo) {
  auto& line = Attach();
  line.PeerLines.Cts = true;
  auto port = SerialPort::InitDefault(0, 115200);
  ASSERT_TRUE(port);
  SetFifo(port->BaseAddress(), true, 8);
  port->EnableHardwareFlow(1800, 200, kHwTxCts);
  const std::string data = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    line.Accepting = false;  // nothing leaves yet: the bytes stay in the chip
    std::uint16_t sent = 0;
    port->PutBlock(data.data(), static_cast<std::uint16_t>(data.size()), sent);
    Pump(200);
    EXPECT_EQ(port->OutBuffUsed(), data.size() - 17);  // one in the shift register, sixteen in the FIFO
    if (round == 1) {
      line.PeerLines.Cts = false;
      Pump(200);
    }
    line.Accepting = true;
    Pump(200);
    if (round == 1) {
      EXPECT_EQ(line.TakeSent(), data.substr(0, 17));  // what the chip held still goes
      EXPECT_EQ(port->OutBuffUsed(), data.size() - 17);
      line.PeerLines.Cts = true;
      Pump(200);
      EXPECT_EQ(line.TakeSent(), data.substr(17));
    } else {
      EXPECT_EQ(line.TakeSent(), data);
    }
  }
}

// The far side stops us in the middle of a long send, answering the nth byte it gets: an
// XOFF, or CTS dropped. What reaches the line after that byte is only what the chip already
// held (nothing more without a FIFO, the rest of its FIFO's load on a 16550A), on the
// register path and on the block path alike; the rest of the ring waits, and lifting the
// stop sends it in order, nothing lost or twice.
TEST_F(UartDriver, XoffAndCtsStopTransmissionWithinWhatTheChipHolds) {
  const std::string data = support::RandomBytes(2000, 7);
  for (const bool xoff : {true, false}) {
    for (const bool block_path : {false, true}) {
      for (const UartVariant variant : {UartVariant::k16450, UartVariant::k16550A}) {
        // The first byte goes out from the foreground, the second from the first
        // transmitter interrupt; the others fall inside and at the end of a FIFO's run.
        for (const int nth : {1, 2, 18, 507, 512}) {
          SCOPED_TRACE(testing::Message() << (xoff ? "XOFF" : "CTS") << (block_path ? " block" : " by byte")
                                          << " variant " << int(variant) << " after byte " << nth);
          auto& line = Attach(0, variant);
          line.PeerLines = {true, true, false, true};
          platform::io::SetBlockPath(block_path);
          auto port = SerialPort::InitDefault(0, 115200);
          ASSERT_TRUE(port);
          const bool fifo = variant == UartVariant::k16550A;
          if (fifo) SetFifo(port->BaseAddress(), true, 8);
          if (xoff)
            port->EnableXonXoff(1200, 300);
          else
            port->EnableHardwareFlow(1500, 400, kHwTxCts);
          line.OnSend = [&line, xoff, nth](std::uint8_t) {
            if (line.Sent().size() != static_cast<std::size_t>(nth)) return;
            if (xoff)
              line.Write("\x13");
            else
              line.PeerLines.Cts = false;
          };
          std::uint16_t queued = 0;
          port->PutBlock(data.data(), static_cast<std::uint16_t>(data.size()), queued);
          ASSERT_EQ(queued, data.size());
          Pump(300);
          const std::size_t after = line.Sent().size() - static_cast<std::size_t>(nth);
          EXPECT_LT(after, fifo ? 16u : 1u);
          EXPECT_EQ(port->OutBuffUsed(), data.size() - line.Sent().size());
          EXPECT_EQ(xoff ? port->XonXoffState() : port->HardwareFlowStatus(), 2);
          line.OnSend = nullptr;
          if (xoff)
            line.Write("\x11");
          else
            line.PeerLines.Cts = true;
          Pump(300);
          EXPECT_TRUE(line.Sent() == data) << line.Sent().size() << " of " << data.size() << " bytes";
          EXPECT_EQ(port->OutBuffUsed(), 0);
          EXPECT_EQ(port->InBuffUsed(), 0) << "flow characters are not stored";
          port.reset();
          ClosePortsAtExit();
          platform::io::SetBlockPath(true);
        }
      }
    }
  }
}

TEST_F(UartDriver, DroppedBytesAreReportedOnceAndTheCountSaturates) {
  auto& line = Attach();
  auto port = SerialPort::Init(0, 2400, 0, 8, 1, 10, 100, kDefaultOptions);
  ASSERT_TRUE(port);
  Feed(line, 10, 'x');
  Feed(line, 3, 'y');  // buffer full: thrown away
  EXPECT_EQ(port->Port->RxDropped, 3);
  EXPECT_EQ(Take(*port), 'x');
  EXPECT_EQ(CommError, Warning(kErrBufferFull));
  EXPECT_EQ(Take(*port), 'x');
  EXPECT_EQ(CommError, 0);
  // 65536 more drops: a count that wrapped to 0 would hide them.
  Feed(line, 2, 'x');
  line.Write(std::string(65536, 'z'));
  Settle(line);
  EXPECT_EQ(port->Port->RxDropped, 65535);
  Take(*port);
  EXPECT_EQ(CommError, Warning(kErrBufferFull));
}

TEST_F(UartDriver, LineErrorsReportedOnceWithOverrunFirst) {
  struct Case {
    std::uint8_t Errors;
    bool Overrun;
    std::uint16_t Code;
  } cases[] = {
      {platform::uart::kLsrParity, false, Warning(kErrParity)},
      {platform::uart::kLsrFraming, false, Warning(kErrFraming)},
      {0, true, Warning(kErrOverrun)},
      {platform::uart::kLsrFraming, true, Warning(kErrOverrun)},  // overrun outranks framing; both cleared
      {platform::uart::kLsrParity | platform::uart::kLsrFraming, false, Warning(kErrParity)},
  };
  for (const auto& c : cases) {
    auto& line = Attach();
    auto port = SerialPort::InitDefault(0, 2400);
    ASSERT_TRUE(port);
    if (c.Overrun) {
      line.Inject('o');
      line.Inject('p');  // no FIFO: the holding register overruns
      Pump();
    }
    line.Inject('e', c.Errors);
    Pump();
    Take(*port);
    EXPECT_EQ(CommError, c.Code) << int(c.Errors) << c.Overrun;
    while (port->CharReady()) {
      Take(*port);
      EXPECT_EQ(CommError, 0) << int(c.Errors) << c.Overrun;
    }
    port->SetStripErrorClass(true);
    line.Inject('e', platform::uart::kLsrFraming);
    Pump();
    Take(*port);
    EXPECT_EQ(CommError, kErrFraming);  // stripped of its warning class during a transfer
  }
}

TEST_F(UartDriver, EmptyBufferAndPeek) {
  auto& line = Attach();
  auto port = SerialPort::InitDefault(0, 2400);
  ASSERT_TRUE(port);
  std::uint8_t c = 0;
  port->GetChar(c);
  EXPECT_EQ(c, 0xFF);
  EXPECT_EQ(CommError, kErrNothingWaiting);
  line.Write("abc");
  Settle(line);
  port->PeekChar(c, 1);
  EXPECT_EQ(c, 'a');
  port->PeekChar(c, 3);
  EXPECT_EQ(c, 'c');
  port->PeekChar(c, 4);
  EXPECT_EQ(c, 0xFF);
  EXPECT_EQ(CommError, kErrNothingWaiting);
  port->PeekChar(c, 0);
  EXPECT_EQ(CommError, Warning(kErrBadArgument));
  EXPECT_EQ(Take(*port), 'a');
}

TEST_F(UartDriver, NinthPortIsRefusedAndExitClosesEveryPort) {
  Attach();
  std::unique_ptr<SerialPort> open[8];
  for (auto& p : open) {
    p = SerialPort::InitDefault(0, 2400);
    ASSERT_TRUE(p) << CommError;
  }
  EXPECT_EQ(InterruptEntriesInUse(), 8);
  EXPECT_FALSE(SerialPort::InitDefault(0, 2400));
  EXPECT_EQ(CommError, kErrNoPortSlot);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(PortTable[k - 1]->Slot, k);
  EXPECT_EQ(PortTable[8], nullptr);
  ClosePortsAtExit();
  for (PortRecord* slot : PortTable) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(InterruptEntriesInUse(), 0);
  auto again = SerialPort::InitDefault(0, 2400);
  EXPECT_TRUE(again);
}

std::vector<int> g_closed_slots;
void RecordingClose(PortRecord*& p) {
  g_closed_slots.push_back(p->Slot);
  ClosePort(p);
}

TEST_F(UartDriver, ExitHandlerClosesLowestSlotFirstAndDropsTheLines) {
  auto& line1 = Attach(0);
  auto& line2 = Attach(1);
  PortRecord* a = nullptr;
  PortRecord* b = nullptr;
  OpenPortFull(b, 1, 2400, 0, 8, 1, 100, 100, kDefaultOptions);
  OpenPortFull(a, 0, 2400, 0, 8, 1, 100, 100, kDefaultOptions);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->Slot, 1);
  EXPECT_TRUE(line1.Dtr() && line2.Dtr());
  a->CloseOp = b->CloseOp = RecordingClose;
  g_closed_slots.clear();
  ClosePortsAtExit();
  EXPECT_EQ(g_closed_slots, (std::vector<int>{1, 2}));
  for (PortRecord* slot : PortTable) EXPECT_EQ(slot, nullptr);
  EXPECT_FALSE(line1.Dtr() || line1.Rts() || line2.Dtr() || line2.Rts());
  ClosePortsAtExit();  // a second run finds nothing to do
  EXPECT_EQ(g_closed_slots.size(), 2u);
}

// An object whose port the exit handler closed (a port object destroyed after the exit
// handlers) neither closes it again nor touches the released record.
TEST_F(UartDriver, PortObjectOutlivesTheExitHandler) {
  auto& line = Attach();
  auto port = SerialPort::InitDefault(0, 2400);
  ASSERT_TRUE(port);
  ClosePortsAtExit();
  EXPECT_EQ(port->Port, nullptr);
  port->PutChar('x');
  EXPECT_FALSE(port->CharReady());
  port.reset();
  Pump();
  EXPECT_EQ(line.TakeSent(), "");
}

TEST_F(UartDriver, OpenFailuresLeaveNothingBehind) {
  Attach();
  struct Case {
    std::uint8_t Com;
    std::int32_t Baud;
    std::uint16_t Rx, Tx;
    int FailAllocs;
    std::uint16_t Code;
  } cases[] = {
      {0, 2400, 9, 100, 0, kErrBadSize},      {0, 2400, 100, 65522, 0, kErrBadSize},
      {1, 2400, 2048, 2078, 0, kErrNoUart},   {0, 109, 2048, 2078, 0, Warning(kErrBadBaud)},
      {0, 2400, 2048, 2078, 1, kErrNoMemory}, {0, 2400, 2048, 2078, 3, kErrNoMemory},
  };
  for (const auto& c : cases) {
    FailNextAllocations(c.FailAllocs);
    auto port = SerialPort::Init(c.Com, c.Baud, 0, 8, 1, c.Rx, c.Tx, kDefaultOptions);
    FailNextAllocations(0);
    EXPECT_FALSE(port);
    EXPECT_EQ(CommError, c.Code) << c.Code;
    EXPECT_EQ(InterruptEntriesInUse(), 0);
    for (PortRecord* slot : PortTable) EXPECT_EQ(slot, nullptr);
  }
}

TEST_F(UartDriver, Irq10UsesTheSecondControllerAndTheCascade) {
  auto& line = Attach(1, UartVariant::k16550A, platform::uart::kComBase[1], 10);
  SetPortResources(1, 0, 10, 0);
  EXPECT_EQ(ComTables[1].Vector, 0x72);
  auto port = SerialPort::InitDefault(1, 9600);
  ASSERT_TRUE(port);
  EXPECT_TRUE(port->Options() & kOptSecondPic);
  EXPECT_EQ(platform::io::SlavePic().Mask() & (1 << (10 - 8)), 0);
  EXPECT_EQ(platform::io::MasterPic().Mask() & (1 << platform::io::kCascadeLine), 0);
  EXPECT_NE(platform::io::GetVector(0x72), nullptr);
  // Each byte needs a fresh interrupt: without both end-of-interrupt writes the second
  // and third would never arrive.
  for (char c : std::string("xyz")) {
    line.Write(std::string(1, c));
    Settle(line);
    EXPECT_EQ(platform::io::SlavePic().InService(), 0);
    EXPECT_EQ(platform::io::MasterPic().InService(), 0);
  }
  EXPECT_EQ(port->InBuffUsed(), 3);
  port.reset();
  EXPECT_NE(platform::io::SlavePic().Mask() & (1 << (10 - 8)), 0);  // masked again on close
}

TEST_F(UartDriver, FlowSettingsRejectBadMarks) {
  Attach();
  auto port = SerialPort::InitDefault(0, 2400);
  ASSERT_TRUE(port);
  port->EnableXonXoff(2000, 1500);
  struct Case {
    std::uint16_t High, Low;
  } bad[] = {{5, 5}, {2049, 1500}, {2000, 9}, {1000, 1001}};
  for (const auto& c : bad) {
    port->EnableXonXoff(c.High, c.Low);
    EXPECT_EQ(CommError, Warning(kErrBadSize)) << c.High << "/" << c.Low;
    EXPECT_EQ(port->Port->SwHighMark, 2000);
    EXPECT_EQ(port->Port->SwLowMark, 1500);
    port->EnableHardwareFlow(c.High, c.Low, kHwRxRts);
    EXPECT_EQ(CommError, Warning(kErrBadSize));
  }
  port->EnableHardwareFlow(1800, 200, 0);
  EXPECT_EQ(CommError, Warning(kErrBadArgument));
  port->EnableHardwareFlow(5, 5, kHwTxCts);  // transmit side only: marks unused
  EXPECT_EQ(CommError, 0);
}

TEST_F(UartDriver, DriverEntriesBeforeBindingReportNotSupported) {
  BindDefaultDriver();
  PortRecord* p = nullptr;
  std::uint8_t c = 0;
  CommError = 0;
  Driver.OpenPort(p, 0, 100, 100);
  EXPECT_EQ(CommError, kErrNotSupported);
  EXPECT_EQ(p, nullptr);
  CommError = 0;
  EXPECT_FALSE(Driver.CharReady(p));
  EXPECT_EQ(CommError, kErrNotSupported);
  CommError = 0;
  Driver.GetChar(p, c);
  EXPECT_EQ(CommError, kErrNotSupported);
  CommError = 0;
  EXPECT_EQ(Driver.GetModemStatus(p), 0);
  EXPECT_EQ(CommError, kErrNotSupported);
  InitUartDriver();
  Attach();
  Driver.OpenPort(p, 0, 100, 100);
  EXPECT_EQ(CommError, 0);
  ASSERT_NE(p, nullptr);
  Driver.ClosePort(p);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
}  // namespace comm
