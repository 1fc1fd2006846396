// Sends a block of bytes out through a serial port and collects what the far side sends
// back (an echoing peer such as `cat` on an exec line), with the block moves the transfer
// engines use. Shared by the interoperability tests and the throughput benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/serial_port.h"

namespace testsupport {

struct EchoResult {
  std::size_t Sent = 0;
  std::size_t Received = 0;
  bool TimedOut = false;
  std::uint16_t FirstError = 0;  // the first CommError a read left, other than a short block
  std::int64_t ElapsedMs = 0;
};

// Runs until every byte is back or limit_ms of host time have passed.
EchoResult EchoThrough(comm::SerialPort& port, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& back,
                       std::int64_t limit_ms);

// Pseudo-random bytes; without the XON and XOFF characters when those are flow control.
std::vector<std::uint8_t> EchoTestData(std::size_t n, bool avoid_flow_bytes);

}  // namespace testsupport
