// Interrupt delivery: the UART's line through the 8259s to the handler on the vector.
#include <gtest/gtest.h>

#include "platform/dos/service.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"
#include "platform/pc/uart_registers.h"
#include "support/scripted_line.h"

namespace io = platform::io;
namespace uart = platform::uart;
using testsupport::ScriptedLine;
using testsupport::ScriptedPorts;

namespace {

// The vector takes a plain function without arguments, so the handler and the tests share their
// settings and results through these globals. Arm resets all but the recorded flag.
int g_calls = 0;
std::uint16_t g_base = 0;
bool g_eoi = true;
bool g_slave = false;
// Starts as true, so a later false can only come from a handler that ran with interrupts off.
bool g_flag_in_handler = true;

// A minimal driver handler: drain the receiver, then end the interrupt.
void Handler() {
  ++g_calls;
  g_flag_in_handler = io::InterruptsEnabled();
  // Loops until IIR reports no pending cause, since one interrupt may stand for several
  // characters. Each RBR read removes one; without it the cause would persist and the loop would
  // not end.
  while (!(io::inb(static_cast<std::uint16_t>(g_base + uart::kIir)) & uart::kIirNoInterrupt)) {
    io::inb(static_cast<std::uint16_t>(g_base + uart::kLsr));
    io::inb(g_base + uart::kRbr);
  }
  if (g_eoi) {
    // An IRQ of 8 or above is in service on both controllers, so both need an end of interrupt.
    // Sending it to only one leaves the other blocking the line.
    if (g_slave) io::outb(io::kPic2Command, io::kEndOfInterrupt);
    io::outb(io::kPic1Command, io::kEndOfInterrupt);
  }
}

// Prepares one port for delivery, working from the handler outwards: the vector is in place before
// the UART may raise its line and before the controller lets the request through. For IRQ 4 the
// mask loses bit 10h; for IRQ 10 the second controller loses bit 04h, and the cascade line on the
// first is opened too.
void Arm(std::uint16_t base, int irq) {
  g_calls = 0;
  g_base = base;
  g_eoi = true;
  g_slave = irq >= 8;
  io::SetVector(io::IrqVector(irq), Handler);
  io::outb(static_cast<std::uint16_t>(base + uart::kIer), uart::kIerRxData);
  io::outb(static_cast<std::uint16_t>(base + uart::kMcr), uart::kMcrOut2);  // OUT2 opens the gate
  if (irq < 8) {
    io::outb(io::kPic1Mask, static_cast<std::uint8_t>(io::inb(io::kPic1Mask) & ~(1 << irq)));
  } else {
    io::outb(io::kPic2Mask, static_cast<std::uint8_t>(io::inb(io::kPic2Mask) & ~(1 << (irq - 8))));
    io::outb(io::kPic1Mask, static_cast<std::uint8_t>(io::inb(io::kPic1Mask) & ~(1 << io::kCascadeLine)));
  }
}

}  // namespace

TEST(InterruptDelivery, ReceivedByteRunsTheHandlerWithInterruptsOff) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  Arm(uart::kComBase[0], 4);
  line.Write("x");
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1);
  EXPECT_FALSE(g_flag_in_handler);
  EXPECT_TRUE(io::InterruptsEnabled());
  // Zero in service shows that the handler's end of interrupt reached the controller.
  EXPECT_EQ(io::MasterPic().InService(), 0);
}

TEST(InterruptDelivery, FlagMaskAndGateHoldItBack) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(1);
  Arm(uart::kComBase[1], 3);
  // The byte is injected while the flag is off, so the request has to wait rather than be dropped.
  // Restore then delivers it by itself, with no service point in between.
  const std::uint32_t saved = io::SaveAndDisable();
  line.Inject('a');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 0) << "interrupts disabled";
  io::Restore(saved);
  EXPECT_EQ(g_calls, 1) << "restoring the flag delivers what waited";

  // Bit 08h is IRQ 3, the line this port was armed on. The request stays latched while masked and
  // runs at the first service point after unmasking.
  io::outb(io::kPic1Mask, io::inb(io::kPic1Mask) | 0x08);
  line.Inject('b');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1) << "masked at the controller";
  io::outb(io::kPic1Mask, io::inb(io::kPic1Mask) & ~0x08);
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 2) << "the latched request runs once unmasked";

  io::outb(uart::kComBase[1] + uart::kMcr, 0x00);  // OUT2 off
  line.Inject('c');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 2) << "OUT2 closes the gate";
}

TEST(InterruptDelivery, MissingEndOfInterruptBlocksTheLine) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  Arm(uart::kComBase[0], 4);
  // The handler still drains the byte but leaves bit 10h, IRQ 4, in service. The second byte then
  // raises a new request that cannot run until the test itself ends the first one.
  g_eoi = false;
  line.Inject('a');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(io::MasterPic().InService(), 0x10);
  line.Inject('b');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1);
  io::outb(io::kPic1Command, io::kEndOfInterrupt);
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 2);
}

TEST(InterruptDelivery, Irq10CascadesThroughTheSecondController) {
  ScriptedPorts ports("com2.irq = 10\n");
  ScriptedLine& line = ports.Attach(1);
  Arm(uart::kComBase[1], 10);
  EXPECT_EQ(io::inb(io::kPic2Mask) & 0x04, 0);
  EXPECT_EQ(io::inb(io::kPic1Mask) & 0x04, 0);
  g_eoi = false;
  line.Inject('a');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1) << "vector 72h";
  EXPECT_EQ(io::SlavePic().InService(), 0x04);
  EXPECT_EQ(io::MasterPic().InService(), 0x04);
  io::outb(io::kPic1Command, io::kEndOfInterrupt);  // ending only on the first controller leaves the second busy
  line.Inject('b');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1);
  io::outb(io::kPic2Command, io::kEndOfInterrupt);
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 2);
  // The third run also left both controllers busy, so both are ended here. Otherwise the last
  // check could pass for that reason instead of for the masked cascade line.
  io::outb(io::kPic2Command, io::kEndOfInterrupt);
  io::outb(io::kPic1Command, io::kEndOfInterrupt);
  io::outb(io::kPic1Mask, io::inb(io::kPic1Mask) | (1 << io::kCascadeLine));  // the cascade line masked
  line.Inject('c');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 2);
}

TEST(InterruptDelivery, UnhandledInterruptIsEndedAndMasked) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  Arm(uart::kComBase[0], 4);
  // With no handler on the vector nobody would send an end of interrupt. The delivery code must do
  // it and also mask IRQ 4, as the unread byte keeps the line up.
  io::SetVector(io::IrqVector(4), nullptr);
  line.Inject('a');
  platform::ServicePoint();
  EXPECT_EQ(io::MasterPic().InService(), 0);
  EXPECT_EQ(io::inb(io::kPic1Mask) & 0x10, 0x10);
}

TEST(BiosTable, ListsExactlyTheConfiguredPorts) {
  // Positions in the table are fixed by port number: the unconfigured COM1 and COM3 read as 0 and
  // the others do not move up. The address setting is read as hexadecimal.
  ScriptedPorts ports("com2 = modem\ncom4 = modem\ncom4.address = 2E0\n");
  EXPECT_EQ(io::BiosComAddress(0), 0);
  EXPECT_EQ(io::BiosComAddress(1), uart::kComBase[1]);
  EXPECT_EQ(io::BiosComAddress(2), 0);
  EXPECT_EQ(io::BiosComAddress(3), 0x2E0);
  EXPECT_EQ(io::BiosModelByte(), 0xFC);
  io::SystemConfigTable t;
  ASSERT_TRUE(io::SystemConfigCall(t));
  EXPECT_EQ(t.Model, 0xFC);
  EXPECT_EQ(t.Submodel, 0x01);
}

TEST(InterruptDelivery, TwoUartsOnOneLineKeepItUpWhileEitherDrivesIt) {
  ScriptedPorts ports;
  ScriptedLine& com1 = ports.Attach(0);
  ScriptedLine& com3 = ports.Attach(2);
  for (std::uint16_t base : {uart::kComBase[0], uart::kComBase[2]}) {
    io::outb(static_cast<std::uint16_t>(base + uart::kIer), uart::kIerRxData);
    io::outb(static_cast<std::uint16_t>(base + uart::kMcr), uart::kMcrOut2);
  }
  // Both ports sit on IRQ 4, bit 10h in the request register. The line is the OR of the two, so it
  // may fall only after both receivers have been read.
  com1.Inject('a');
  com3.Inject('b');
  EXPECT_TRUE(io::ComUart(0)->IrqLevel());
  io::inb(uart::kComBase[0] + uart::kRbr);  // COM1 satisfied, COM3 still asking
  EXPECT_FALSE(io::ComUart(0)->IrqLevel());
  EXPECT_EQ(io::MasterPic().Requests() & 0x10, 0x10);
  io::inb(uart::kComBase[2] + uart::kRbr);
  EXPECT_EQ(io::MasterPic().Requests() & 0x10, 0);
}
