// A machine with scripted lines behind the COM ports, the serial driver started on it,
// and the virtual clock; the far side of each line is the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/comm_error.h"
#include "comm/port_driver.h"
#include "comm/serial_port.h"
#include "comm/uart_chip.h"
#include "comm/uart_driver.h"
#include "platform/dos/service.h"
#include "support/scripted_line.h"

namespace comm {

class PortFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitPortDriver();
    InitUartDriver();
    ResetComTables();
    CommError = 0;
  }
  void TearDown() override {
    ClosePortsAtExit();
    ResetComTables();
  }

  testsupport::ScriptedLine& Attach(int com = 0, platform::io::UartVariant v = platform::io::UartVariant::k16550A,
                                    std::uint16_t base = 0, int irq = 0) {
    return ports_.Attach(com, v, base, irq);
  }

  // Runs service points until the peer's bytes have all reached the chip and the
  // interrupts for them have run.
  static void Settle(const testsupport::ScriptedLine& line) {
    for (int guard = 0; guard < 1000000 && line.Pending() > 0; ++guard) platform::ServicePoint();
    for (int i = 0; i < 64; ++i) platform::ServicePoint();
  }
  static void Pump(int passes = 64) {
    for (int i = 0; i < passes; ++i) platform::ServicePoint();
  }
  static void Feed(testsupport::ScriptedLine& line, std::size_t n, char c = 'a') {
    line.Write(std::string(n, c));
    Settle(line);
  }

  testsupport::ScriptedPorts ports_;
};

}  // namespace comm
