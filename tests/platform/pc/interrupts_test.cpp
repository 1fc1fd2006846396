// Interrupt delivery: the UART's line through the 8259s to the handler on the vector.
#include <gtest/gtest.h>

#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"
#include "platform/pc/service.h"
#include "support/scripted_line.h"

namespace io = platform::io;
using testsupport::ScriptedLine;
using testsupport::ScriptedPorts;

namespace {

int g_calls = 0;
std::uint16_t g_base = 0;
bool g_eoi = true;
bool g_slave = false;
bool g_flag_in_handler = true;

// A minimal driver handler: drain the receiver, then end the interrupt.
void Handler() {
  ++g_calls;
  g_flag_in_handler = io::InterruptsEnabled();
  while (!(io::inb(static_cast<std::uint16_t>(g_base + 2)) & 1)) {
    io::inb(static_cast<std::uint16_t>(g_base + 5));
    io::inb(g_base);
  }
  if (g_eoi) {
    if (g_slave) io::outb(0xA0, 0x20);
    io::outb(0x20, 0x20);
  }
}

void Arm(std::uint16_t base, int irq) {
  g_calls = 0;
  g_base = base;
  g_eoi = true;
  g_slave = irq >= 8;
  io::SetVector(io::IrqVector(irq), Handler);
  io::outb(static_cast<std::uint16_t>(base + 1), 0x01);
  io::outb(static_cast<std::uint16_t>(base + 4), 0x08);  // OUT2 opens the gate
  if (irq < 8) {
    io::outb(0x21, static_cast<std::uint8_t>(io::inb(0x21) & ~(1 << irq)));
  } else {
    io::outb(0xA1, static_cast<std::uint8_t>(io::inb(0xA1) & ~(1 << (irq - 8))));
    io::outb(0x21, static_cast<std::uint8_t>(io::inb(0x21) & ~0x04));
  }
}

}  // namespace

TEST(InterruptDelivery, ReceivedByteRunsTheHandlerWithInterruptsOff) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  Arm(0x3F8, 4);
  line.Write("x");
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1);
  EXPECT_FALSE(g_flag_in_handler);
  EXPECT_TRUE(io::InterruptsEnabled());
  EXPECT_EQ(io::MasterPic().InService(), 0);
}

TEST(InterruptDelivery, FlagMaskAndGateHoldItBack) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(1);
  Arm(0x2F8, 3);
  const std::uint32_t saved = io::SaveAndDisable();
  line.Inject('a');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 0) << "interrupts disabled";
  io::Restore(saved);
  EXPECT_EQ(g_calls, 1) << "restoring the flag delivers what waited";

  io::outb(0x21, io::inb(0x21) | 0x08);
  line.Inject('b');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1) << "masked at the controller";
  io::outb(0x21, io::inb(0x21) & ~0x08);
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 2) << "the latched request runs once unmasked";

  io::outb(0x2FC, 0x00);  // OUT2 off
  line.Inject('c');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 2) << "OUT2 closes the gate";
}

TEST(InterruptDelivery, MissingEndOfInterruptBlocksTheLine) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  Arm(0x3F8, 4);
  g_eoi = false;
  line.Inject('a');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(io::MasterPic().InService(), 0x10);
  line.Inject('b');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1);
  io::outb(0x20, 0x20);
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 2);
}

TEST(InterruptDelivery, Irq10CascadesThroughTheSecondController) {
  ScriptedPorts ports("com2.irq = 10\n");
  ScriptedLine& line = ports.Attach(1);
  Arm(0x2F8, 10);
  EXPECT_EQ(io::inb(0xA1) & 0x04, 0);
  EXPECT_EQ(io::inb(0x21) & 0x04, 0);
  g_eoi = false;
  line.Inject('a');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1) << "vector 72h";
  EXPECT_EQ(io::SlavePic().InService(), 0x04);
  EXPECT_EQ(io::MasterPic().InService(), 0x04);
  io::outb(0x20, 0x20);  // ending only on the first controller leaves the second busy
  line.Inject('b');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 1);
  io::outb(0xA0, 0x20);
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 2);
  io::outb(0xA0, 0x20);
  io::outb(0x20, 0x20);
  io::outb(0x21, io::inb(0x21) | 0x04);  // the cascade line masked
  line.Inject('c');
  platform::ServicePoint();
  EXPECT_EQ(g_calls, 2);
}

TEST(InterruptDelivery, UnhandledInterruptIsEndedAndMasked) {
  ScriptedPorts ports;
  ScriptedLine& line = ports.Attach(0);
  Arm(0x3F8, 4);
  io::SetVector(io::IrqVector(4), nullptr);
  line.Inject('a');
  platform::ServicePoint();
  EXPECT_EQ(io::MasterPic().InService(), 0);
  EXPECT_EQ(io::inb(0x21) & 0x10, 0x10);
}

TEST(BiosTable, ListsExactlyTheConfiguredPorts) {
  ScriptedPorts ports("com2 = modem\ncom4 = modem\ncom4.address = 2E0\n");
  EXPECT_EQ(io::BiosComAddress(0), 0);
  EXPECT_EQ(io::BiosComAddress(1), 0x2F8);
  EXPECT_EQ(io::BiosComAddress(2), 0);
  EXPECT_EQ(io::BiosComAddress(3), 0x2E0);
  EXPECT_EQ(io::BiosModelByte(), 0xFC);
  io::SystemConfigTable t;
  ASSERT_TRUE(io::SystemConfigCall(t));
  EXPECT_EQ(t.model, 0xFC);
  EXPECT_EQ(t.submodel, 0x01);
}

TEST(InterruptDelivery, TwoUartsOnOneLineKeepItUpWhileEitherDrivesIt) {
  ScriptedPorts ports;
  ScriptedLine& com1 = ports.Attach(0);
  ScriptedLine& com3 = ports.Attach(2);
  for (std::uint16_t base : {std::uint16_t{0x3F8}, std::uint16_t{0x3E8}}) {
    io::outb(static_cast<std::uint16_t>(base + 1), 0x01);
    io::outb(static_cast<std::uint16_t>(base + 4), 0x08);
  }
  com1.Inject('a');
  com3.Inject('b');
  EXPECT_TRUE(io::ComUart(0)->IrqLevel());
  io::inb(0x3F8);  // COM1 satisfied, COM3 still asking
  EXPECT_FALSE(io::ComUart(0)->IrqLevel());
  EXPECT_EQ(io::MasterPic().Requests() & 0x10, 0x10);
  io::inb(0x3E8);
  EXPECT_EQ(io::MasterPic().Requests() & 0x10, 0);
}
