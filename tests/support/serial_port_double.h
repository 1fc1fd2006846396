// A serial port object with no UART behind it, for the polling loops (terminal, dialler):
// the test queues what the remote side sends and reads back what the loop wrote, each write
// tagged with how many received bytes the loop had taken by then. `on_idle` runs whenever
// the loop asks CharReady with nothing waiting, so a script can feed the next step.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/serial_port.h"

namespace support {

class SerialPortDouble : public comm::SerialPort {
 public:
  SerialPortDouble() = default;

  void Deliver(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
  // Everything written so far, in order.
  std::string Sent() const {
    std::string all;
    for (const auto& w : writes) all += w.bytes;
    return all;
  }

  struct Write {
    std::size_t after_received;  // bytes the loop had read when it wrote these
    std::string bytes;
  };
  std::deque<std::uint8_t> incoming;
  std::vector<Write> writes;
  std::size_t received = 0;
  std::vector<bool> dtr_changes;  // every DTR level set, in order
  std::uint8_t modem_control = 0x03;
  std::function<void()> on_idle;
  std::function<void(std::string_view)> on_write;

  bool CharReady() override {
    if (incoming.empty() && on_idle) on_idle();
    return !incoming.empty();
  }
  void GetChar(std::uint8_t& c) override {
    c = incoming.front();
    incoming.pop_front();
    ++received;
  }
  void PutChar(std::uint8_t c) override { PutString(std::string(1, static_cast<char>(c))); }
  void PutString(std::string_view s) override {
    writes.push_back({received, std::string(s)});
    if (on_write) on_write(s);
  }
  void SetModemControl(bool dtr, bool rts) override {
    dtr_changes.push_back(dtr);
    modem_control = static_cast<std::uint8_t>((dtr ? 1 : 0) | (rts ? 2 : 0));
  }
  std::uint8_t ModemControlBits() override { return modem_control; }
};

}  // namespace support
