/*
 * Checks the code that works directly on the UART: line speed and format, chip type detection,
 * FIFO control, the port resource table, saving and restoring the chip, and the break signal. Most
 * tests attach an emulated UART, open a port on it, call one operation and then compare the chip's
 * registers with what the port object reports. CommError, ComTables, Com34Mode and the machine
 * description are shared by the whole program, so loops over table settings call ResetComTables
 * before each case.
 */
#include "comm/uart_chip.h"

#include <gtest/gtest.h>

#include "comm/comm_error.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"
#include "port_fixture.h"

namespace comm {
namespace {

using platform::io::inb;
using platform::io::outb;
using platform::io::UartVariant;
using namespace platform::uart;

// Ports are numbered from 0 in calls and in ComTables, so index 0 goes with kCom1 and index 1 with
// kCom2.
constexpr std::uint16_t kCom1 = kComBase[0];
constexpr std::uint16_t kCom2 = kComBase[1];

class UartChip : public PortFixture {};

// The divisor bytes are reachable only while DLAB is set, as their offsets otherwise select the
// data and interrupt enable registers. The old LCR value is written back so that later accesses
// reach those registers again.
std::uint16_t ReadDivisor(std::uint16_t base) {
  const std::uint8_t lcr = inb(base + kLcr);
  outb(base + kLcr, static_cast<std::uint8_t>(lcr | kLcrDlab));
  const std::uint16_t d = static_cast<std::uint16_t>(inb(base + kDll) | (inb(base + kDlm) << 8));
  outb(base + kLcr, lcr);
  return d;
}

TEST_F(UartChip, SetLineWritesDivisorsAndRejectsSpeeds) {
  auto& line = Attach();
  auto port = SerialPort::InitDefault(0, 2400);
  ASSERT_TRUE(port);
  struct Case {
    // The divisor is 115200 / Baud, rounded down: 110 gives 1047 (from 1047.27), and the line then
    // runs at 115200 / 1047, again 110 in whole numbers.
    std::int32_t Baud;
    std::uint16_t Divisor;
  } cases[] = {{115200, 1}, {38400, 3}, {2400, 48}, {110, 1047}, {300, 384}, {14400, 8}};
  for (const auto& c : cases) {
    port->SetLine(c.Baud, kParityNone, 8, 1);
    EXPECT_EQ(CommError, 0);
    EXPECT_EQ(ReadDivisor(kCom1), c.Divisor) << c.Baud;
    EXPECT_EQ(line.Line().Baud, 115200u / c.Divisor) << c.Baud;
  }
  // 109 and 115201 lie just outside the accepted range. Divisor 8 is left from 14400, the last
  // good case, and 0x03 is still 8N1 although 7 data bits, even parity and 2 stop bits were asked
  // for.
  for (std::int32_t bad : {109, 115201, -1}) {
    port->SetLine(bad, kParityEven, 7, 2);
    EXPECT_EQ(CommError, Warning(kErrBadBaud)) << bad;
    EXPECT_EQ(ReadDivisor(kCom1), 8);
    EXPECT_EQ(port->LineControlBits(), 0x03);  // nothing changed
  }
  port->SetLine(2400, 5, 8, 1);  // unsupported parity code
  EXPECT_EQ(CommError, Warning(kErrBadArgument));
  port->SetLine(2400, 0, 9, 1);
  EXPECT_EQ(CommError, Warning(kErrBadArgument));
}

TEST_F(UartChip, LineFormatRoundTripsThroughTheChip) {
  Attach();
  auto port = SerialPort::InitDefault(0, 9600);
  ASSERT_TRUE(port);
  struct Case {
    // LCR holds data bits less 5 in bits 0-1, the stop bit choice in bit 2 and parity in bits 3-5.
    // Thus 0x2C is 5 data bits (00), 2 stop bits (1) and mark parity (101).
    std::uint8_t Parity, Data, Stop, Lcr;
  } cases[] = {{kParityNone, 8, 1, 0x03},
               {kParityOdd, 7, 1, 0x0A},
               {kParityEven, 8, 1, 0x1B},
               {kParityMark, 5, 2, 0x2C},
               {kParitySpace, 6, 1, 0x39}};
  for (const auto& c : cases) {
    port->SetLine(0, c.Parity, c.Data, c.Stop);  // format only
    EXPECT_EQ(inb(kCom1 + kLcr), c.Lcr);
    std::int32_t baud;
    std::uint8_t p, d, s;
    // Clearing the record's copy means the format expected below can only come from the chip.
    port->Port->Parity = port->Port->DataBits = port->Port->StopBits = 0;
    port->GetLine(baud, p, d, s, true);
    // A speed of 0 leaves the divisor alone, so the 9600 from opening survives every format
    // change.
    EXPECT_EQ(baud, 9600);
    EXPECT_EQ(p * 100 + d * 10 + s, c.Parity * 100 + c.Data * 10 + c.Stop) << int(c.Lcr);
  }
  // A divisor of 0 reads as 115200.
  outb(kCom1 + kLcr, kLcrDlab | 0x03);
  outb(kCom1 + kDll, 0);
  outb(kCom1 + kDlm, 0);
  outb(kCom1 + kLcr, 0x03);
  std::int32_t baud;
  std::uint8_t p, d, s;
  port->GetLine(baud, p, d, s, true);
  EXPECT_EQ(baud, 115200);
}

TEST_F(UartChip, FormatOnlyChangeKeepsPendingStatus) {
  Attach();
  auto port = SerialPort::InitDefault(0, 2400);
  ASSERT_TRUE(port);
  // These bits are planted in the record, not in the chip, so they last only as long as SetLine
  // does not read the status registers again.
  port->Port->LineStatus = kLsrOverrun;
  port->Port->ModemStatus = kMsrDeltaDcd;
  port->SetLine(0, kParityEven, 7, 1);
  EXPECT_EQ(port->Port->LineStatus, kLsrOverrun);
  EXPECT_EQ(port->Port->ModemStatus, kMsrDeltaDcd);
  port->SetLine(4800, kParityEven, 7, 1);
  EXPECT_EQ(port->Port->LineStatus & kLsrOverrun, 0);  // a speed change reads the status afresh
}

TEST_F(UartChip, DetectUartTypeOnEachVariant) {
  struct Case {
    UartVariant Variant;
    std::uint8_t Type;
    const char* Name;
  } cases[] = {{UartVariant::k8250B, 1, "8250B"},
               {UartVariant::k16450, 2, "8250A/16450"},
               {UartVariant::k16550, 3, "16550"},
               {UartVariant::k16550A, 4, "16550A"}};
  for (const auto& c : cases) {
    Attach(1, c.Variant);
    EXPECT_EQ(DetectUartType(kCom2, true), c.Type) << c.Name;
    EXPECT_STREQ(UartTypeName(c.Type), c.Name);
    // Detection leaves the FIFO as it found it.
    EXPECT_EQ(inb(kCom2 + kIir) & kIirFifoMask, 0) << c.Name;
  }
  // The loop started with the FIFO off each time. Its last pass left a 16550A attached, so the
  // opposite case can be tried here: a FIFO that was on must still be on after detection.
  SetFifo(kCom2, true, 8);
  EXPECT_EQ(DetectUartType(kCom2, true), 4);
  EXPECT_EQ(inb(kCom2 + kIir) & kIirFifoMask, kIirFifoWorking);
  SetFifo(kCom2, false);
  EXPECT_EQ(inb(kCom2 + kIir) & kIirFifoMask, 0);
  platform::io::DetachPort(1);
  EXPECT_EQ(DetectUartType(kCom2, true), 0);
  EXPECT_FALSE(UartPresent(kCom2));
  EXPECT_STREQ(UartTypeName(0), "No UART");
}

TEST_F(UartChip, FifoControlValues) {
  struct Case {
    // A level between two triggers takes the lower one: 7 gives 4 and 13 gives 8.
    std::uint8_t Level, Fcr;
  } cases[] = {{1, kFcrTrigger1}, {3, kFcrTrigger1},  {4, kFcrTrigger4},   {7, kFcrTrigger4},
               {8, kFcrTrigger8}, {13, kFcrTrigger8}, {14, kFcrTrigger14}, {16, kFcrTrigger14}};
  for (const auto& c : cases) EXPECT_EQ(FifoControlFor(c.Level), kFcrEnable | c.Fcr) << int(c.Level);
}

TEST_F(UartChip, SetPortResourcesDerivesIrqAndVector) {
  struct Case {
    // A zero argument means "not given". IRQ 5 yields vector 0x08 + 5 = 0x0D, and IRQ 10 yields
    // 0x70 + (10 - 8) = 0x72; a lone vector is turned back the same way, 0x71 into IRQ 9. With
    // neither given, the port's default IRQ stays.
    std::uint8_t Com;
    std::uint16_t Base;
    std::uint8_t Irq, Vector;
    ComResources Want;
  } cases[] = {
      {1, 0, 5, 0, {kCom2, 5, 0x0D}},       {3, 0, 10, 0, {kComBase[3], 10, 0x72}},
      {0, 0, 0, 0x0F, {kCom1, 7, 0x0F}},    {0, kComBase[2], 0, 0x71, {kComBase[2], 9, 0x71}},
      {2, 0x3220, 0, 0, {0x3220, 4, 0x0C}},
  };
  for (const auto& c : cases) {
    ResetComTables();
    SetPortResources(c.Com, c.Base, c.Irq, c.Vector);
    EXPECT_EQ(CommError, 0);
    const ComResources& r = ComTables[c.Com];
    EXPECT_EQ(r.Base, c.Want.Base) << int(c.Com);
    EXPECT_EQ(r.Irq, c.Want.Irq) << int(c.Com);
    EXPECT_EQ(r.Vector, c.Want.Vector) << int(c.Com);
    EXPECT_EQ(Com34Mode, (c.Com == 2 || c.Com == 3) ? 3 : 2);
  }
  // Rejected, and the table is left as it was: an IRQ above 15, or a vector given alone
  // that names no IRQ line (it would mask and unmask some other line).
  struct Reject {
    std::uint8_t Irq, Vector;
  } rejects[] = {{16, 0}, {0, 0x05}, {0, 0x20}, {0, 0x67}, {0, 0x78}};
  for (const auto& c : rejects) {
    ResetComTables();
    // A usable new base goes with each bad value, so an entry written before the checks were
    // complete would show up as a changed Base.
    SetPortResources(1, kComBase[2], c.Irq, c.Vector);
    EXPECT_EQ(CommError, kErrBadArgument) << int(c.Irq) << "/" << int(c.Vector);
    EXPECT_EQ(ComTables[1].Base, kCom2);
    EXPECT_EQ(ComTables[1].Irq, 3);
    EXPECT_EQ(ComTables[1].Vector, 0x0B);
  }
}

TEST_F(UartChip, Com34DefaultsFollowTheMachineUnlessSetExplicitly) {
  struct Case {
    // Model byte, table and submodel must all agree. The first row fails on model 0xFE although
    // its table says 0xF8, the fourth because no table is present, and submodels 0x01 and 0x80
    // rule out models that pass with another submodel.
    std::uint8_t Model;
    bool Config;
    std::uint8_t ConfigModel, Submodel;
    bool Ps2;
  } cases[] = {
      {0xFE, true, 0xF8, 0x00, false},  {0xFC, true, 0xFC, 0x04, true}, {0xFC, true, 0xFC, 0x01, false},
      {0xFC, false, 0xFC, 0x04, false}, {0xF8, true, 0xF8, 0x00, true}, {0xF8, true, 0xF8, 0x80, false},
  };
  for (const auto& c : cases) {
    platform::io::SystemConfigTable t;
    t.Model = c.ConfigModel;
    t.Submodel = c.Submodel;
    platform::io::SetMachine(c.Model, c.Config, t);
    EXPECT_EQ(IsPs2Class(), c.Ps2) << int(c.Model) << "/" << int(c.Submodel);
    ResetComTables();
    ApplyCom34Defaults();
    EXPECT_EQ(ComTables[2].Base, c.Ps2 ? 0x3220 : kComBase[2]);
    EXPECT_EQ(ComTables[3].Base, c.Ps2 ? 0x3228 : kComBase[3]);
  }
  // Set explicitly: kept on any machine.
  platform::io::SetMachine(0xFC, true, {0xFC, 0x04, 0, 0x70});
  ResetComTables();
  SetPortResources(2, kComBase[2], 4, 0);
  ApplyCom34Defaults();
  EXPECT_EQ(ComTables[2].Base, kComBase[2]);
  platform::io::SetMachine(0xFC, true, {});
}

TEST_F(UartChip, CloseRestoresTheSavedChip) {
  auto& line = Attach();
  const auto old_vector = platform::io::GetVector(0x0C);
  // The chip must be programmed before Init, which saves what it finds for the close to put back.
  // Divisor 12 and LCR 0x1A differ from anything the port sets itself.
  outb(kCom1 + kLcr, kLcrDlab);
  outb(kCom1 + kDll, 12);  // 9600 before the program
  outb(kCom1 + kDlm, 0);
  outb(kCom1 + kLcr, 0x1A);
  SetFifo(kCom1, true, 8);
  outb(kCom1 + kMcr, kMcrDtr);
  auto port = SerialPort::Init(0, 2400, kParityNone, 8, 1, 2048, 2078, kDefaultOptions);
  ASSERT_TRUE(port);
  EXPECT_TRUE(line.Dtr() && line.Rts());
  EXPECT_NE(platform::io::GetVector(0x0C), old_vector);
  port->SetLine(38400, kParityNone, 8, 1);
  port.reset();
  EXPECT_EQ(ReadDivisor(kCom1), 12);
  EXPECT_EQ(inb(kCom1 + kLcr), 0x1A);
  EXPECT_EQ(inb(kCom1 + kIir) & kIirFifoMask, kIirFifoWorking);  // FIFO back on
  EXPECT_EQ(inb(kCom1 + kMcr), 0x00);                            // the default options drop every line on close
  EXPECT_EQ(platform::io::GetVector(0x0C), old_vector);
  EXPECT_FALSE(line.Dtr());
}

TEST_F(UartChip, SendBreakLastsOneCharacter) {
  auto& line = Attach();
  auto port = SerialPort::InitDefault(0, 2400);
  ASSERT_TRUE(port);
  port->SendBreak();
  EXPECT_EQ(CommError, 0);
  EXPECT_EQ(line.Breaks(), 1);
  EXPECT_FALSE(line.BreakOn());
  // The emulated line records the break as one zero byte. The length is given explicitly because a
  // plain "\0" literal would convert to an empty string.
  EXPECT_EQ(line.TakeSent(), std::string(1, '\0'));
}

}  // namespace
}  // namespace comm
