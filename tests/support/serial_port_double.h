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

  void Deliver(std::string_view bytes) { Incoming.insert(Incoming.end(), bytes.begin(), bytes.end()); }
  // Everything written so far, in order.
  std::string Sent() const {
    std::string all;
    for (const auto& w : Writes) all += w.Bytes;
    return all;
  }

  struct Write {
    std::size_t AfterReceived;  // bytes the loop had read when it wrote these
    std::string Bytes;
  };
  std::deque<std::uint8_t> Incoming;
  std::vector<Write> Writes;
  std::size_t Received = 0;
  std::vector<bool> DtrChanges;  // every DTR level set, in order
  std::uint8_t ModemControl = 0x03;
  std::function<void()> OnIdle;
  std::function<void(std::string_view)> OnWrite;

  bool CharReady() override {
    if (Incoming.empty() && OnIdle) OnIdle();
    return !Incoming.empty();
  }
  void GetChar(std::uint8_t& c) override {
    c = Incoming.front();
    Incoming.pop_front();
    ++Received;
  }
  void PutChar(std::uint8_t c) override { PutString(std::string(1, static_cast<char>(c))); }
  void PutString(std::string_view s) override {
    Writes.push_back({Received, std::string(s)});
    if (OnWrite) OnWrite(s);
  }
  void SetModemControl(bool dtr, bool rts) override {
    DtrChanges.push_back(dtr);
    ModemControl = static_cast<std::uint8_t>((dtr ? 1 : 0) | (rts ? 2 : 0));
  }
  std::uint8_t ModemControlBits() override { return ModemControl; }
};

}  // namespace support
