// A real program on the line: `cat` on a pty behind COM1 echoes 1 MB back while the port
// sends it, with hardware and with software flow control; what comes back must be what
// went out, byte for byte. Host time here: the far side is a real process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/uart_chip.h"
#include "platform/dos/host_clock.h"
#include "port_fixture.h"
#include "support/serial_echo.h"

namespace comm {
namespace {

class SerialInterop : public PortFixture {
 protected:
  void SetUp() override {
    PortFixture::SetUp();
    platform::HostClock::UseVirtual(false);
  }
  std::unique_ptr<SerialPort> OpenCat(const std::string& args) {
    std::string error;
    if (!ports_.AttachKind(0, "exec", args, error)) {
      ADD_FAILURE() << "exec line: " << error;
      return nullptr;
    }
    auto port = SerialPort::InitDefault(0, 115200);
    EXPECT_TRUE(port) << CommError;
    if (port && DetectUartType(port->BaseAddress(), false) == kUart16550A) SetFifo(port->BaseAddress(), true, 8);
    return port;
  }
  void ExpectEcho(SerialPort& port, bool software_flow) {
    const auto data = testsupport::EchoTestData(1 << 20, software_flow);
    std::vector<std::uint8_t> back;
    const auto e = testsupport::EchoThrough(port, data, back, 120000);
    EXPECT_FALSE(e.TimedOut) << "sent " << e.Sent << ", received " << e.Received;
    EXPECT_EQ(e.FirstError, 0);
    ASSERT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);
    EXPECT_EQ(port.Port->RxDropped, 0);
  }
};

TEST_F(SerialInterop, MegabyteEachWayThroughCatWithHardwareFlow) {
  auto port = OpenCat("cat");
  ASSERT_TRUE(port);
  port->EnableHardwareFlow(1800, 200, kHwRxRts | kHwTxCts);
  port->SetDtr(true);
  ExpectEcho(*port, false);
}

TEST_F(SerialInterop, MegabyteEachWayThroughCatWithSoftwareFlow) {
  auto port = OpenCat("-xon cat");
  ASSERT_TRUE(port);
  port->EnableXonXoff(2000, 1500);
  ExpectEcho(*port, true);
}

}  // namespace
}  // namespace comm
