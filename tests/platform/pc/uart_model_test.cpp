// The UART model through the port bus, as the serial driver sees it.
#include "platform/pc/uart_model.h"

#include <gtest/gtest.h>

#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "platform/pc/ioport.h"
#include "platform/pc/uart_registers.h"
#include "support/scripted_line.h"

using platform::io::inb;
using platform::io::outb;
using platform::io::UartVariant;
using namespace platform::uart;
using testsupport::ScriptedLine;
using testsupport::ScriptedPorts;

namespace {

constexpr std::uint16_t kCom1 = kComBase[0];
constexpr std::uint16_t kCom2 = kComBase[1];
// Reads go through the bus and have the chip's side effects: RBR removes a character, LSR clears
// error bits, MSR clears change bits. The order and number of calls in a test therefore matter.
std::uint8_t Reg(int offset) { return inb(static_cast<std::uint16_t>(kCom1 + offset)); }
void SetReg(int offset, std::uint8_t v) { outb(static_cast<std::uint16_t>(kCom1 + offset), v); }
// Strips the FIFO bits from IIR, so one set of constants fits chips with and without a FIFO.
// Calling it when the transmitter is the reported cause also clears that cause.
std::uint8_t Cause() { return Reg(kIir) & (kIirCauseMask | kIirNoInterrupt); }

// The register sequence of the type detection routine, step by step.
int DetectType(std::uint16_t base) {
  auto in = [base](int o) { return inb(static_cast<std::uint16_t>(base + o)); };
  auto out = [base](int o, std::uint8_t v) { outb(static_cast<std::uint16_t>(base + o), v); };
  // An absent port reads FFh, so bits that a real chip keeps at zero appear set and detection ends
  // before anything is written.
  if ((in(kIer)&kIerUnused) || (in(kIir)&kIirUnused) || (in(kMcr)&kMcrUnused)) return 0;
  const std::uint8_t ier = in(kIer);
  out(kIer, 0);
  if (in(kIer) != 0) return 0;
  out(kIer, ier);
  const std::uint8_t scr = in(kScr);
  out(kScr, 0xF0);
  if (in(kScr) != 0xF0) return 1;
  out(kScr, scr);
  // The FIFO state is taken before the probe turns the FIFO on, as afterwards nobody could tell
  // whether the driver had it running. Only a FIFO that was not already working is switched off
  // again.
  const std::uint8_t before = in(kIir);
  out(kFcr, kFcrEnable | kFcrTrigger14);
  const std::uint8_t after = in(kIir);
  if ((before & kIirFifoMask) != kIirFifoWorking) {
    out(kFcr, kFcrEnable);
    out(kFcr, 0x00);
  }
  switch (after & kIirFifoMask) {
    case kIirFifoUnusable: return 3;
    case kIirFifoWorking: return 4;
    default: return 2;
  }
}

}  // namespace

TEST(UartRegisters, DivisorLatchScratchAndLineControl) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  // With DLAB set, the data and IER offsets reach the divisor latch instead. It has to be cleared
  // before IER or the data registers can be used again.
  SetReg(kLcr, kLcrDlab);
  // 30h is 48, and 115200 / 48 = 2400.
  SetReg(kDll, 0x30);  // 2400 baud
  SetReg(kDlm, 0x00);
  // 1Bh is 0001 1011 in binary: the low two bits select 8 data bits, bit 3 enables parity and bit
  // 4 makes it even. Bit 7 is clear, so the same write closes the divisor latch.
  SetReg(kLcr, 0x1B);  // 8 data, even parity, 1 stop
  EXPECT_EQ(line.Line().Baud, 2400u);
  EXPECT_EQ(line.Line().Parity, 'E');
  EXPECT_EQ(line.Line().DataBits, 8);
  EXPECT_EQ(Reg(kLcr), 0x1B);
  SetReg(kLcr, kLcrDlab | 0x1B);
  EXPECT_EQ(Reg(kDll), 0x30);
  EXPECT_EQ(Reg(kDlm), 0x00);
  SetReg(kLcr, 0x1B);
  // All eight bits are written, yet only the four that exist may read back. The detection routine
  // relies on the unused ones being zero.
  SetReg(kIer, 0xFF);
  EXPECT_EQ(Reg(kIer), kIerAll) << "IER keeps only its four enable bits";
  SetReg(kScr, 0x5A);
  EXPECT_EQ(Reg(kScr), 0x5A);
  SetReg(kMcr, kMcrDtr | kMcrRts);
  EXPECT_TRUE(line.Dtr());
  EXPECT_TRUE(line.Rts());
  EXPECT_EQ(Reg(kMcr), kMcrDtr | kMcrRts);
}

TEST(UartDetection, EachVariantAnswersAsItsChip) {
  struct Case {
    UartVariant Variant;
    int Type;
  };
  for (const Case& c : {Case{UartVariant::k8250B, 1}, Case{UartVariant::k16450, 2}, Case{UartVariant::k16550, 3},
                        Case{UartVariant::k16550A, 4}}) {
    ScriptedPorts ports;
    ports.Attach(1, c.Variant);
    EXPECT_EQ(DetectType(kCom2), c.Type) << "variant " << static_cast<int>(c.Variant);
    EXPECT_EQ(inb(kCom2 + kIir) & kIirFifoMask, 0) << "detection leaves a disabled FIFO disabled";
  }
  // Built without attaching a line to COM2, so its addresses float and read FFh.
  ScriptedPorts none;
  EXPECT_EQ(DetectType(kCom2), 0) << "no UART at an absent port";
  EXPECT_EQ(inb(kCom2 + kLsr), 0xFF);
}

TEST(UartDetection, EnabledFifoOfA16550AStaysEnabled) {
  ScriptedPorts ports;
  ports.Attach(0);
  // The FIFO is already on here, so detection must take the branch that leaves it alone.
  SetReg(kFcr, kFcrEnable | kFcrTrigger8);
  EXPECT_EQ(DetectType(kCom1), 4);
  EXPECT_EQ(Reg(kIir) & kIirFifoMask, kIirFifoWorking);
}

TEST(UartFifo, ReceiveInterruptAtTheTriggerLevel) {
  struct Case {
    std::uint8_t Fcr;
    int Level;
  };
  for (const Case& c : {Case{kFcrEnable | kFcrTrigger1, 1}, Case{kFcrEnable | kFcrTrigger4, 4},
                        Case{kFcrEnable | kFcrTrigger8, 8}, Case{kFcrEnable | kFcrTrigger14, 14}}) {
    ScriptedPorts ports;
    platform::HostClock::SetVirtualIdleStepMs(0);  // no time-out while we look
    ScriptedLine& line = ports.Attach(0);
    SetReg(kFcr, c.Fcr);
    SetReg(kIer, kIerRxData);
    // Stops one character short of the trigger. At level 1 the loop does not run, so the z
    // injected later is the first character, 'a' + 25; at the other levels the first one out is a.
    for (int i = 0; i < c.Level - 1; ++i) line.Inject(static_cast<std::uint8_t>('a' + i));
    EXPECT_EQ(Reg(kIir) & kIirNoInterrupt, kIirNoInterrupt) << "below level " << c.Level;
    line.Inject('z');
    EXPECT_EQ(Reg(kIir), kIirFifoWorking | kIirRxData) << "at level " << c.Level;
    EXPECT_EQ(Reg(kRbr), 'a' + (c.Level == 1 ? 25 : 0));
  }
}

TEST(UartFifo, QuietLineBelowTheLevelGivesTheTimeOut) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  SetReg(kFcr, kFcrEnable | kFcrTrigger14);
  SetReg(kIer, kIerRxData);
  // Three characters are far below the trigger of 14, so the data cause alone would never announce
  // them. A quiet line for a moment raises the time-out instead, and emptying the FIFO withdraws
  // it.
  line.Write("abc");
  platform::ServicePoint();
  platform::HostClock::AdvanceMs(1);
  EXPECT_EQ(Cause(), kIirRxTimeout) << "the line had nothing more: a time-out, not lost bytes";
  EXPECT_EQ(Reg(kRbr), 'a');
  EXPECT_EQ(Reg(kRbr), 'b');
  EXPECT_EQ(Reg(kRbr), 'c');
  EXPECT_EQ(Reg(kIir), kIirFifoWorking | kIirNoInterrupt);
  EXPECT_EQ(Reg(kLsr) & kLsrDataReady, 0);
}

TEST(UartFifo, HostBytesWaitWhileTheFifoIsFull) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  SetReg(kFcr, kFcrEnable);
  // Write queues bytes on the host side and the model takes them as it has room, unlike Inject,
  // which forces a character into the receiver. The FIFO takes 16 of the 40, leaving 24 pending.
  line.Write(std::string(40, 'x'));
  EXPECT_EQ(Reg(kLsr) & (kLsrDataReady | kLsrOverrun), kLsrDataReady) << "data ready, no overrun";
  EXPECT_EQ(line.Pending(), 24u);
  std::string got;
  // No service point is called here, so the port reads themselves must bring in the waiting bytes.
  // The limit of 1000 makes a stuck model fail instead of hanging the test.
  for (int i = 0; i < 1000 && got.size() < 40; ++i) {
    if (Reg(kLsr) & kLsrDataReady) got += static_cast<char>(Reg(kRbr));
  }
  EXPECT_EQ(got, std::string(40, 'x'));
}

TEST(UartOverrun, FullFifoLosesTheNewCharacter) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  SetReg(kFcr, kFcrEnable);
  // Values 0 to 16 are injected. The FIFO has room for 0 to 15, so 16 is the one lost, and the 16
  // older characters must come out intact.
  for (int i = 0; i < 17; ++i) line.Inject(static_cast<std::uint8_t>(i));
  EXPECT_EQ(Reg(kLsr) & (kLsrDataReady | kLsrOverrun), kLsrDataReady | kLsrOverrun);
  EXPECT_EQ(Reg(kLsr) & kLsrOverrun, 0) << "reading LSR clears the overrun";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Reg(kRbr), i);
  EXPECT_EQ(Reg(kLsr) & kLsrDataReady, 0);
}

TEST(UartOverrun, WithoutFifoTheNewCharacterReplacesTheOld) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0, UartVariant::k16450);
  // With a single receive register there is no older queue to protect: b overwrites a, and the
  // overrun bit reports the loss.
  line.Inject('a');
  line.Inject('b');
  EXPECT_EQ(Reg(kLsr) & (kLsrDataReady | kLsrOverrun), kLsrDataReady | kLsrOverrun);
  EXPECT_EQ(Reg(kRbr), 'b');
}

TEST(UartInterrupts, CausesComeInPriorityOrder) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0, UartVariant::k16450);
  SetReg(kIer, kIerAll);
  // All four causes at once: a modem line change, an empty transmitter, data with a
  // framing error.
  line.PeerLines.Cts = true;
  line.Inject('q', kLsrFraming);
  // Each read removes the cause just seen and so uncovers the next one: LSR clears the line
  // status, RBR the data, IIR the transmitter and MSR the modem lines.
  EXPECT_EQ(Cause(), kIirLineStatus);
  EXPECT_EQ(Reg(kLsr) & kLsrFraming, kLsrFraming);
  EXPECT_EQ(Cause(), kIirRxData);
  EXPECT_EQ(Reg(kRbr), 'q');
  EXPECT_EQ(Cause(), kIirThrEmpty);
  EXPECT_EQ(Cause(), kIirModemStatus) << "reading IIR that named the transmitter clears that cause";
  EXPECT_EQ(Reg(kMsr), kMsrCts | kMsrDeltaCts);
  EXPECT_EQ(Cause(), kIirNoInterrupt);
}

TEST(UartInterrupts, TransmitterEmptyFollowsTheHoldingRegister) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  SetReg(kIer, kIerThrEmpty);
  EXPECT_EQ(Cause(), kIirThrEmpty) << "enabling it with the register empty raises it";
  // While the host side refuses bytes, A stays in the shifter and B fills the holding register.
  // Writing THR also withdraws the transmitter cause raised when it was enabled.
  line.Accepting = false;
  SetReg(kThr, 'A');
  SetReg(kThr, 'B');
  EXPECT_EQ(Reg(kLsr) & (kLsrThrEmpty | kLsrTxEmpty), 0) << "B waits in the holding register, A in the shifter";
  EXPECT_EQ(Cause(), kIirNoInterrupt);
  line.Accepting = true;
  // The service point moves both bytes out, which empties holding register and shifter and raises
  // the cause afresh.
  platform::ServicePoint();
  EXPECT_EQ(Reg(kLsr) & (kLsrThrEmpty | kLsrTxEmpty), kLsrThrEmpty | kLsrTxEmpty);
  EXPECT_EQ(Cause(), kIirThrEmpty);
  EXPECT_EQ(line.TakeSent(), "AB");
}

TEST(UartModemStatus, ChangeBitsAndTrailingRingEdge) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  constexpr std::uint8_t kAllLines = kMsrCts | kMsrDsr | kMsrRi | kMsrDcd;
  EXPECT_EQ(Reg(kMsr), 0x00);
  line.PeerLines = {true, true, true, true};
  EXPECT_EQ(Reg(kMsr), kAllLines | kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaDcd)
      << "CTS, DSR and DCD changed; RI rising sets no change bit";
  // The first read cleared the change bits, so only the line levels remain.
  EXPECT_EQ(Reg(kMsr), kAllLines);
  // RI is reported on its falling edge, DCD on either. CTS and DSR did not move and show their
  // levels only.
  line.PeerLines.Ri = false;
  line.PeerLines.Dcd = false;
  EXPECT_EQ(Reg(kMsr), kMsrCts | kMsrDsr | kMsrRingEnded | kMsrDeltaDcd);
}

TEST(UartLoopback, TransmitterFeedsReceiverAndMcrFeedsMsr) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  // The peer drives DSR, yet the MSR check expects it to be clear, because DTR is off in MCR. That
  // proves the inputs come from MCR and not from the line.
  line.PeerLines = {true, true, false, true};
  SetReg(kMcr, kMcrLoop | kMcrRts | kMcrOut2);
  EXPECT_FALSE(line.Rts()) << "outputs are held inactive towards the line";
  EXPECT_EQ(Reg(kMsr) & (kMsrCts | kMsrDsr | kMsrRi | kMsrDcd), kMsrCts | kMsrDcd) << "CTS from RTS, DCD from OUT2";
  SetReg(kThr, 0x55);
  EXPECT_EQ(Reg(kLsr) & kLsrDataReady, kLsrDataReady);
  EXPECT_EQ(Reg(kRbr), 0x55);
  EXPECT_EQ(line.Sent(), "");
  line.Write("z");
  EXPECT_EQ(Reg(kLsr) & kLsrDataReady, 0) << "the line's bytes do not reach the receiver in loopback";
}

TEST(UartBreak, LcrBreakBitHoldsTheLine) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  // 03h keeps 8 data bits, so the two writes differ in the break bit alone. One on and off counts
  // as a single break.
  SetReg(kLcr, kLcrBreak | 0x03);
  EXPECT_TRUE(line.BreakOn());
  SetReg(kLcr, 0x03);
  EXPECT_FALSE(line.BreakOn());
  EXPECT_EQ(line.Breaks(), 1);
}

TEST(UartPacing, BytesMoveAtTheBaudRate) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  platform::io::SetPacing(true);
  SetReg(kLcr, kLcrDlab);
  // One character is ten bits with start and stop, so 24 characters take 24 * 10 / 2400 s = 100
  // ms.
  SetReg(kDll, 48);  // 2400 baud, 8N1: ten bits, 4.17 ms a character
  SetReg(kDlm, 0);
  SetReg(kLcr, 0x03);
  SetReg(kFcr, kFcrEnable);
  const std::string text(24, 'p');
  std::int64_t start = platform::HostClock::MonotonicMs();
  for (char c : text) {
    while (!(Reg(kLsr) & kLsrThrEmpty)) platform::IdleWait(1);
    // Each byte is written only after THRE is seen. The idle waits in between move the clock on,
    // and without them a paced transmitter would not progress.
    SetReg(kThr, static_cast<std::uint8_t>(c));
  }
  while (!(Reg(kLsr) & kLsrTxEmpty)) platform::IdleWait(1);
  std::int64_t took = platform::HostClock::MonotonicMs() - start;
  EXPECT_EQ(line.Sent(), text);
  EXPECT_NEAR(static_cast<double>(took), 100.0, 5.0) << "24 characters at 2400 baud";

  // Three times the FIFO's 16 characters. At ten bits each, 48 take 200 ms, and the surplus has to
  // wait on the host side instead of overrunning.
  line.Write(std::string(48, 'r'));
  start = platform::HostClock::MonotonicMs();
  std::string got;
  while (got.size() < 48) {
    if (Reg(kLsr) & kLsrDataReady) {
      got += static_cast<char>(Reg(kRbr));
    } else {
      platform::IdleWait(1);
    }
  }
  took = platform::HostClock::MonotonicMs() - start;
  EXPECT_NEAR(static_cast<double>(took), 200.0, 6.0) << "48 characters at 2400 baud";
  EXPECT_EQ(Reg(kLsr) & kLsrOverrun, 0) << "pacing delays, it does not overrun";
}

TEST(UartFlow, PeerThatObeysRtsStopsWhileItIsOff) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  line.ObeyRts = true;
  SetReg(kFcr, kFcrEnable | kFcrTrigger14);
  SetReg(kIer, kIerRxData);
  // DTR alone is raised, so a peer that obeys RTS must hold all 30 bytes, however often the model
  // is serviced.
  SetReg(kMcr, kMcrDtr);
  line.Write(std::string(30, 'h'));
  for (int i = 0; i < 20; ++i) platform::ServicePoint();
  EXPECT_EQ(Reg(kLsr) & kLsrDataReady, 0);
  EXPECT_EQ(line.Pending(), 30u);
  // The register write itself lets the peer send: 16 bytes fill the FIFO and 14 stay pending
  // before the next write turns RTS off.
  SetReg(kMcr, kMcrDtr | kMcrRts);  // the FIFO fills
  SetReg(kMcr, kMcrDtr);            // and RTS is off again
  EXPECT_EQ(line.Pending(), 14u);
  // Ten reads leave six of the 16 characters, below the trigger of 14. The room must stay unused
  // while RTS is off, and the six are announced by the time-out.
  for (int i = 0; i < 10; ++i) Reg(kRbr);
  platform::ServicePoint();
  platform::HostClock::AdvanceMs(2);
  platform::ServicePoint();
  EXPECT_EQ(line.Pending(), 14u) << "nothing more while RTS is off";
  EXPECT_EQ(Cause(), kIirRxTimeout) << "the time-out still runs for the six in the FIFO";
}

TEST(UartTransmitter, StatusLoopEndsWhenNothingCanMoveTheByte) {
  // A handler waiting for THRE runs no service point: with the clock held still (paced) or
  // a host side that takes nothing, the chip lets the byte go rather than hang the loop.
  struct Case {
    const char* Title;
    bool Pacing;
    bool Accepting;
  };
  for (const Case& c : {Case{"paced, clock held", true, true}, Case{"host side full", false, false}}) {
    ScriptedPorts ports;
    // No idle step means that reading the status does not advance the clock, so pacing alone would
    // never release the byte.
    platform::HostClock::SetVirtualIdleStepMs(0);
    ScriptedLine& line = ports.Attach(0, UartVariant::k16450);
    platform::io::SetPacing(c.Pacing);
    line.Accepting = c.Accepting;
    SetReg(kThr, 'a');
    // a is in the shifter, so b occupies the holding register and THRE stays clear until a leaves.
    SetReg(kThr, 'b');
    // The count bounds the loop, so a model that never lets go fails the check instead of hanging.
    int reads = 0;
    while (!(Reg(kLsr) & kLsrThrEmpty) && reads < 100000) ++reads;
    EXPECT_LT(reads, 5000) << c.Title;
    EXPECT_EQ(line.Sent(), "a") << c.Title;
  }
}
