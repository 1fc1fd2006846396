// The whole stack as the program uses it: the serial port object over the UART model, the
// built-in modem behind COM1 dialling a number of the settings file's map to a loopback
// server, and the modem object's hang-up by DTR.
#include <gtest/gtest.h>

#include <string>

#include "comm/comm_error.h"
#include "comm/port_driver.h"
#include "comm/serial_port.h"
#include "comm/tick_timer.h"
#include "comm/uart_chip.h"
#include "comm/uart_driver.h"
#include "modem/modem.h"
#include "platform/dos/service.h"
#include "platform/line/hayes_modem.h"
#include "platform/pc/uart_registers.h"
#include "support/loopback_listener.h"
#include "support/scripted_line.h"

namespace {

using platform::uart::kMsrDcd;

struct Machine {
  explicit Machine(const std::string& settings) : Ports((platform::RegisterModemBackend(), settings)) {
    comm::InitPortDriver();
    comm::InitUartDriver();
    comm::ResetComTables();
  }
  ~Machine() {
    comm::ClosePortsAtExit();
    comm::ResetComTables();
  }
  testsupport::ScriptedPorts Ports;
};

std::string Received(comm::SerialPort& p) {
  std::string s;
  while (p.CharReady()) {
    std::uint8_t c;
    p.GetChar(c);
    s.push_back(static_cast<char>(c));
  }
  return s;
}

}  // namespace

TEST(ModemLine, MappedNumberConnectsCarriesDataAndHangsUpByDtr) {
  testsupport::Listener server;
  Machine m("com1 = modem\nnumber 555-1234 = 127.0.0.1:" + std::to_string(server.port()) + " raw\n");
  auto port = comm::SerialPort::InitDefault(0, 38400);
  ASSERT_NE(port, nullptr) << CommError;
  port->PutString("ATE0\r");
  port->WaitForString("OK", 18);
  ASSERT_EQ(CommError, 0);
  EXPECT_EQ(port->GetModemStatus() & kMsrDcd, 0);

  port->PutString("AT DT 5551234\r");
  port->WaitForString("CONNECT 28800", comm::SecondsToTicks(10));
  ASSERT_EQ(CommError, 0);
  for (int i = 0; i < 10000 && !server.Accept(); ++i) platform::ServicePoint();
  ASSERT_GE(server.conn(), 0);
  EXPECT_NE(port->GetModemStatus() & kMsrDcd, 0);

  port->PutString("hello BBS");
  std::string at_server;
  for (int i = 0; i < 100000 && at_server.size() < 9; ++i) {
    platform::ServicePoint();
    at_server += server.ReadAll();
  }
  EXPECT_EQ(at_server, "hello BBS");
  server.Write("welcome");
  port->WaitForString("welcome", comm::SecondsToTicks(5));
  EXPECT_EQ(CommError, 0);

  auto modem = modem::Modem::Init(port.get());
  modem->HangUp(0, true);
  port->WaitForString("NO CARRIER", comm::SecondsToTicks(2));
  EXPECT_EQ(CommError, 0);
  EXPECT_EQ(port->GetModemStatus() & kMsrDcd, 0);
  bool closed = false;
  for (int i = 0; i < 100000 && !closed; ++i) {
    platform::ServicePoint();
    closed = server.PeerClosed();
  }
  EXPECT_TRUE(closed);
  modem->Done();
  port->Done();
}

TEST(ModemLine, UnknownNumberAnswersNoAnswerThroughThePort) {
  Machine m("com1 = modem\n");
  auto port = comm::SerialPort::InitDefault(0, 38400);
  ASSERT_NE(port, nullptr);
  port->PutString("ATE0V0\r");
  port->WaitForString("0\r", 18);
  ASSERT_EQ(CommError, 0);
  // The modem gives up on the call when its carrier wait (S7, here 2 s) is over.
  port->PutString("ATS7=2DT 999\r");
  port->WaitForString("8\r", 55);
  EXPECT_EQ(CommError, 0);
  EXPECT_EQ(Received(*port), "");
  port->Done();
}
