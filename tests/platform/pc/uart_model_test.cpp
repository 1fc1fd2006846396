// The UART model through the port bus, as the serial driver sees it.
#include "platform/pc/uart_model.h"

#include <gtest/gtest.h>

#include "platform/dos/host_clock.h"
#include "platform/pc/ioport.h"
#include "platform/pc/service.h"
#include "support/scripted_line.h"

using platform::io::inb;
using platform::io::outb;
using platform::io::UartVariant;
using testsupport::ScriptedLine;
using testsupport::ScriptedPorts;

namespace {

constexpr std::uint16_t kCom1 = 0x3F8;
std::uint8_t Reg(int offset) { return inb(static_cast<std::uint16_t>(kCom1 + offset)); }
void SetReg(int offset, std::uint8_t v) { outb(static_cast<std::uint16_t>(kCom1 + offset), v); }
std::uint8_t Cause() { return Reg(2) & 0x0F; }

// The register sequence of the type detection routine, step by step.
int DetectType(std::uint16_t base) {
  auto in = [base](int o) { return inb(static_cast<std::uint16_t>(base + o)); };
  auto out = [base](int o, std::uint8_t v) { outb(static_cast<std::uint16_t>(base + o), v); };
  if ((in(1) & 0xF0) || (in(2) & 0x30) || (in(4) & 0xE0)) return 0;
  const std::uint8_t ier = in(1);
  out(1, 0);
  if (in(1) != 0) return 0;
  out(1, ier);
  const std::uint8_t scr = in(7);
  out(7, 0xF0);
  if (in(7) != 0xF0) return 1;
  out(7, scr);
  const std::uint8_t before = in(2);
  out(2, 0xC1);
  const std::uint8_t after = in(2);
  if ((before & 0xC0) != 0xC0) {
    out(2, 0x01);
    out(2, 0x00);
  }
  switch (after >> 6) {
    case 2:
      return 3;
    case 3:
      return 4;
    default:
      return 2;
  }
}

}  // namespace

TEST(UartRegisters, DivisorLatchScratchAndLineControl) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  SetReg(3, 0x80);
  SetReg(0, 0x30);  // 2400 baud
  SetReg(1, 0x00);
  SetReg(3, 0x1B);  // 8 data, even parity, 1 stop
  EXPECT_EQ(line.Line().baud, 2400u);
  EXPECT_EQ(line.Line().parity, 'E');
  EXPECT_EQ(line.Line().data_bits, 8);
  EXPECT_EQ(Reg(3), 0x1B);
  SetReg(3, 0x9B);
  EXPECT_EQ(Reg(0), 0x30);
  EXPECT_EQ(Reg(1), 0x00);
  SetReg(3, 0x1B);
  SetReg(1, 0xFF);
  EXPECT_EQ(Reg(1), 0x0F) << "IER keeps only its four enable bits";
  SetReg(7, 0x5A);
  EXPECT_EQ(Reg(7), 0x5A);
  SetReg(4, 0x03);
  EXPECT_TRUE(line.Dtr());
  EXPECT_TRUE(line.Rts());
  EXPECT_EQ(Reg(4), 0x03);
}

TEST(UartDetection, EachVariantAnswersAsItsChip) {
  struct Case {
    UartVariant variant;
    int type;
  };
  for (const Case& c : {Case{UartVariant::k8250B, 1}, Case{UartVariant::k16450, 2}, Case{UartVariant::k16550, 3},
                        Case{UartVariant::k16550A, 4}}) {
    ScriptedPorts ports;
    ports.Attach(1, c.variant);
    EXPECT_EQ(DetectType(0x2F8), c.type) << "variant " << static_cast<int>(c.variant);
    EXPECT_EQ(inb(0x2FA) & 0xC0, 0) << "detection leaves a disabled FIFO disabled";
  }
  ScriptedPorts none;
  EXPECT_EQ(DetectType(0x2F8), 0) << "no UART at an absent port";
  EXPECT_EQ(inb(0x2FD), 0xFF);
}

TEST(UartDetection, EnabledFifoOfA16550AStaysEnabled) {
  ScriptedPorts ports;
  ports.Attach(0);
  SetReg(2, 0x81);
  EXPECT_EQ(DetectType(kCom1), 4);
  EXPECT_EQ(Reg(2) & 0xC0, 0xC0);
}

TEST(UartFifo, ReceiveInterruptAtTheTriggerLevel) {
  struct Case {
    std::uint8_t fcr;
    int level;
  };
  for (const Case& c : {Case{0x01, 1}, Case{0x41, 4}, Case{0x81, 8}, Case{0xC1, 14}}) {
    ScriptedPorts ports;
    platform::HostClock::SetVirtualIdleStepMs(0);  // no time-out while we look
    ScriptedLine& line = ports.Attach(0);
    SetReg(2, c.fcr);
    SetReg(1, 0x01);
    for (int i = 0; i < c.level - 1; ++i) line.Inject(static_cast<std::uint8_t>('a' + i));
    EXPECT_EQ(Reg(2) & 0x01, 1) << "below level " << c.level;
    line.Inject('z');
    EXPECT_EQ(Reg(2), 0xC4) << "at level " << c.level;
    EXPECT_EQ(Reg(0), 'a' + (c.level == 1 ? 25 : 0));
  }
}

TEST(UartFifo, QuietLineBelowTheLevelGivesTheTimeOut) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  SetReg(2, 0xC1);
  SetReg(1, 0x01);
  line.Write("abc");
  platform::ServicePoint();
  platform::HostClock::AdvanceMs(1);
  EXPECT_EQ(Cause(), 0x0C) << "the line had nothing more: a time-out, not lost bytes";
  EXPECT_EQ(Reg(0), 'a');
  EXPECT_EQ(Reg(0), 'b');
  EXPECT_EQ(Reg(0), 'c');
  EXPECT_EQ(Reg(2), 0xC1);
  EXPECT_EQ(Reg(5) & 0x01, 0);
}

TEST(UartFifo, HostBytesWaitWhileTheFifoIsFull) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  SetReg(2, 0x01);
  line.Write(std::string(40, 'x'));
  EXPECT_EQ(Reg(5) & 0x03, 0x01) << "data ready, no overrun";
  EXPECT_EQ(line.Pending(), 24u);
  std::string got;
  for (int i = 0; i < 1000 && got.size() < 40; ++i) {
    if (Reg(5) & 0x01) got += static_cast<char>(Reg(0));
  }
  EXPECT_EQ(got, std::string(40, 'x'));
}

TEST(UartOverrun, FullFifoLosesTheNewCharacter) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  SetReg(2, 0x01);
  for (int i = 0; i < 17; ++i) line.Inject(static_cast<std::uint8_t>(i));
  EXPECT_EQ(Reg(5) & 0x03, 0x03);
  EXPECT_EQ(Reg(5) & 0x02, 0) << "reading LSR clears the overrun";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Reg(0), i);
  EXPECT_EQ(Reg(5) & 0x01, 0);
}

TEST(UartOverrun, WithoutFifoTheNewCharacterReplacesTheOld) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0, UartVariant::k16450);
  line.Inject('a');
  line.Inject('b');
  EXPECT_EQ(Reg(5) & 0x03, 0x03);
  EXPECT_EQ(Reg(0), 'b');
}

TEST(UartInterrupts, CausesComeInPriorityOrder) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0, UartVariant::k16450);
  SetReg(1, 0x0F);
  // All four causes at once: a modem line change, an empty transmitter, data with a
  // framing error.
  line.lines.cts = true;
  line.Inject('q', platform::io::kLsrFraming);
  EXPECT_EQ(Cause(), 0x06);
  EXPECT_EQ(Reg(5) & 0x08, 0x08);
  EXPECT_EQ(Cause(), 0x04);
  EXPECT_EQ(Reg(0), 'q');
  EXPECT_EQ(Cause(), 0x02);
  EXPECT_EQ(Cause(), 0x00) << "reading IIR that named the transmitter clears that cause";
  EXPECT_EQ(Reg(6), 0x11);
  EXPECT_EQ(Cause(), 0x01);
}

TEST(UartInterrupts, TransmitterEmptyFollowsTheHoldingRegister) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  SetReg(1, 0x02);
  EXPECT_EQ(Cause(), 0x02) << "enabling it with the register empty raises it";
  line.accepting = false;
  SetReg(0, 'A');
  SetReg(0, 'B');
  EXPECT_EQ(Reg(5) & 0x60, 0) << "B waits in the holding register, A in the shifter";
  EXPECT_EQ(Cause(), 0x01);
  line.accepting = true;
  platform::ServicePoint();
  EXPECT_EQ(Reg(5) & 0x60, 0x60);
  EXPECT_EQ(Cause(), 0x02);
  EXPECT_EQ(line.TakeSent(), "AB");
}

TEST(UartModemStatus, ChangeBitsAndTrailingRingEdge) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  EXPECT_EQ(Reg(6), 0x00);
  line.lines = {true, true, true, true};
  EXPECT_EQ(Reg(6), 0xFB) << "CTS, DSR and DCD changed; RI rising sets no change bit";
  EXPECT_EQ(Reg(6), 0xF0);
  line.lines.ri = false;
  line.lines.dcd = false;
  EXPECT_EQ(Reg(6), 0x3C);
}

TEST(UartLoopback, TransmitterFeedsReceiverAndMcrFeedsMsr) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  line.lines = {true, true, false, true};
  SetReg(4, 0x10 | 0x02 | 0x08);  // loopback, RTS, OUT2
  EXPECT_FALSE(line.Rts()) << "outputs are held inactive towards the line";
  EXPECT_EQ(Reg(6) & 0xF0, 0x90) << "CTS from RTS, DCD from OUT2";
  SetReg(0, 0x55);
  EXPECT_EQ(Reg(5) & 0x01, 0x01);
  EXPECT_EQ(Reg(0), 0x55);
  EXPECT_EQ(line.Sent(), "");
  line.Write("z");
  EXPECT_EQ(Reg(5) & 0x01, 0) << "the line's bytes do not reach the receiver in loopback";
}

TEST(UartBreak, LcrBitSixHoldsTheLine) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  SetReg(3, 0x43);
  EXPECT_TRUE(line.BreakOn());
  SetReg(3, 0x03);
  EXPECT_FALSE(line.BreakOn());
  EXPECT_EQ(line.Breaks(), 1);
}

TEST(UartPacing, BytesMoveAtTheBaudRate) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  platform::io::SetPacing(true);
  SetReg(3, 0x80);
  SetReg(0, 48);  // 2400 baud, 8N1: ten bits, 4.17 ms a character
  SetReg(1, 0);
  SetReg(3, 0x03);
  SetReg(2, 0x01);
  const std::string text(24, 'p');
  std::int64_t start = platform::HostClock::MonotonicMs();
  for (char c : text) {
    while (!(Reg(5) & 0x20)) platform::IdleWait(1);
    SetReg(0, static_cast<std::uint8_t>(c));
  }
  while (!(Reg(5) & 0x40)) platform::IdleWait(1);
  std::int64_t took = platform::HostClock::MonotonicMs() - start;
  EXPECT_EQ(line.Sent(), text);
  EXPECT_NEAR(static_cast<double>(took), 100.0, 5.0) << "24 characters at 2400 baud";

  line.Write(std::string(48, 'r'));
  start = platform::HostClock::MonotonicMs();
  std::string got;
  while (got.size() < 48) {
    if (Reg(5) & 0x01) {
      got += static_cast<char>(Reg(0));
    } else {
      platform::IdleWait(1);
    }
  }
  took = platform::HostClock::MonotonicMs() - start;
  EXPECT_NEAR(static_cast<double>(took), 200.0, 6.0) << "48 characters at 2400 baud";
  EXPECT_EQ(Reg(5) & 0x02, 0) << "pacing delays, it does not overrun";
}

TEST(UartFlow, PeerThatObeysRtsStopsWhileItIsOff) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  line.obey_rts = true;
  SetReg(2, 0xC1);  // FIFO, trigger 14
  SetReg(1, 0x01);
  SetReg(4, 0x01);  // DTR only
  line.Write(std::string(30, 'h'));
  for (int i = 0; i < 20; ++i) platform::ServicePoint();
  EXPECT_EQ(Reg(5) & 0x01, 0);
  EXPECT_EQ(line.Pending(), 30u);
  SetReg(4, 0x03);  // RTS on: the FIFO fills
  SetReg(4, 0x01);  // and off again
  EXPECT_EQ(line.Pending(), 14u);
  for (int i = 0; i < 10; ++i) Reg(0);
  platform::ServicePoint();
  platform::HostClock::AdvanceMs(2);
  platform::ServicePoint();
  EXPECT_EQ(line.Pending(), 14u) << "nothing more while RTS is off";
  EXPECT_EQ(Reg(2) & 0x0F, 0x0C) << "the time-out still runs for the six in the FIFO";
}

TEST(UartTransmitter, StatusLoopEndsWhenNothingCanMoveTheByte) {
  // A handler waiting for THRE runs no service point: with the clock held still (paced) or
  // a host side that takes nothing, the chip lets the byte go rather than hang the loop.
  struct Case {
    const char* title;
    bool pacing;
    bool accepting;
  };
  for (const Case& c : {Case{"paced, clock held", true, true}, Case{"host side full", false, false}}) {
    ScriptedPorts ports;
    platform::HostClock::SetVirtualIdleStepMs(0);
    ScriptedLine& line = ports.Attach(0, UartVariant::k16450);
    platform::io::SetPacing(c.pacing);
    line.accepting = c.accepting;
    SetReg(0, 'a');
    SetReg(0, 'b');
    int reads = 0;
    while (!(Reg(5) & 0x20) && reads < 100000) ++reads;
    EXPECT_LT(reads, 5000) << c.title;
    EXPECT_EQ(line.Sent(), "a") << c.title;
  }
}
