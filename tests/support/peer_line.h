// A real far side for the transfer engines: a command (sz, rz, a shell line) on an exec pty
// behind COM1, the serial driver over it, and the engine run through the same adapter the
// front-end uses. Host time: the far side is a real process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "comm/comm_error.h"
#include "comm/port_driver.h"
#include "comm/serial_port.h"
#include "comm/tick_timer.h"
#include "comm/uart_chip.h"
#include "comm/uart_driver.h"
#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"
#include "platform/line/hayes_modem.h"
#include "support/scripted_line.h"
#include "xfer/serial_line.h"
#include "xfer/zmodem_protocol.h"

namespace zpeer {

class PeerLine {
 public:
  // Starts `command` (run by /bin/sh) on the line; empty port on failure.
  explicit PeerLine(const std::string& command) {
    Begin();
    std::string error;
    if (!ports_.AttachKind(0, "exec", command, error)) {
      ADD_FAILURE() << "exec line: " << error;
      return;
    }
    OpenPort();
  }

  // The built-in modem behind COM1 with `settings` (vorlink.ini lines: its number map), on
  // line to `number` once the modem has answered CONNECT; empty port on failure.
  struct Dial {
    std::string Settings;
    std::string Number;
  };
  explicit PeerLine(const Dial& dial) : ports_((platform::RegisterModemBackend(), dial.Settings)) {
    Begin();
    if (!OpenPort()) return;
    port_->PutString("ATE0\r");
    port_->WaitForString("OK", 18);
    port_->PutString("ATDT" + dial.Number + "\r");
    port_->WaitForString("CONNECT", comm::SecondsToTicks(10));
    port_->WaitForString("\n", 18);  // the rest of the result line
    if (CommError != 0) {
      ADD_FAILURE() << "no CONNECT: " << CommError;
      line_.reset();
    }
    CommError = 0;
  }
  ~PeerLine() {
    port_.reset();
    comm::ClosePortsAtExit();
    comm::ResetComTables();
  }
  bool ok() const { return line_ != nullptr; }
  comm::SerialPort& port() { return *port_; }
  xfer::SerialLine& line() { return *line_; }

  // The abort check ends a run that takes longer than `limit_ms` (a hung peer).
  void Limit(std::int64_t limit_ms) {
    const auto start = std::chrono::steady_clock::now();
    port_->SetAbortCheck(
        [start, limit_ms] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit_ms); });
  }

  // Waits until the far program has ended (its carrier drops), at most `limit_ms`, the line
  // being served meanwhile; true when it ended.
  bool WaitForExit(std::int64_t limit_ms) {
    const auto start = std::chrono::steady_clock::now();
    while (port_->GetModemStatus() & platform::uart::kMsrDcd) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit_ms)) return false;
      platform::IdleWait(5);
    }
    return true;
  }

 private:
  void Begin() {
    platform::HostClock::UseVirtual(false);
    comm::InitPortDriver();
    comm::InitUartDriver();
    comm::ResetComTables();
    CommError = 0;
  }
  bool OpenPort() {
    port_ = comm::SerialPort::InitDefault(0, 115200);
    if (!port_) {
      ADD_FAILURE() << "port: " << CommError;
      return false;
    }
    if (comm::DetectUartType(port_->BaseAddress(), false) == comm::kUart16550A)
      comm::SetFifo(port_->BaseAddress(), true, 8);
    port_->EnableHardwareFlow(1800, 200, comm::kHwRxRts | comm::kHwTxCts);
    port_->SetDtr(true);
    line_ = std::make_unique<xfer::SerialLine>(*port_);
    return true;
  }

  testsupport::ScriptedPorts ports_;
  std::unique_ptr<comm::SerialPort> port_;
  std::unique_ptr<xfer::SerialLine> line_;
};

}  // namespace zpeer
