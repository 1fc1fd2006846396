// Two engines on one in-process line: the sender's bytes go to the receiver through an
// optional filter (a noisy line), the receiver's come back unchanged. Time is virtual.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/host_clock.h"
#include "support/loop_port.h"
#include "support/random_bytes.h"
#include "support/virtual_clock.h"
#include "xfer/zmodem_protocol.h"

namespace zlink {

using Bytes = std::vector<std::uint8_t>;

inline Bytes RandomBytes(std::size_t n, unsigned seed) { return support::RandomBytes<Bytes>(n, seed); }

inline void WriteFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a scripted far side puts on the line: a binary header (CRC-32), followed by a data
// subpacket when an end is given.
inline std::string BinaryFrame(std::uint8_t type, std::uint32_t pos, const std::string& data = "",
                               std::optional<xfer::SubpacketEnd> end = {}) {
  testsupport::LoopPort p;
  xfer::ZmodemFraming f(p);
  f.Allocate();
  f.SetTxPos(pos);
  f.SendBinaryHeader(type);
  if (end) {
    f.FrameEnd = *end;
    f.BuildDataSubpacket(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    f.SendDataSubpacket();
  }
  return p.TakeSent();
}

// A hex header with its flags byte ZF0.
inline std::string HexFrame(std::uint8_t type, std::uint32_t pos = 0, std::uint8_t zf0 = 0) {
  testsupport::LoopPort p;
  xfer::ZmodemFraming f(p);
  f.SetTxPos(pos);
  f.TxHeader[3] = zf0;
  f.SendHexHeader(type);
  return p.TakeSent();
}

// Applied to each byte on its way from sender to receiver: appends what arrives.
using LineFilter = std::function<void(std::uint8_t, std::deque<std::uint8_t>&)>;

struct Link {
  testsupport::LoopPort TxPort{8192};
  testsupport::LoopPort RxPort{8192};
  std::unique_ptr<xfer::ZmodemProtocol> Sender = xfer::ZmodemProtocol::Make(TxPort);
  std::unique_ptr<xfer::ZmodemProtocol> Receiver = xfer::ZmodemProtocol::Make(RxPort);
  LineFilter Filter;
  LineFilter BackFilter;
  std::size_t BytesPerPass = 4096;
  std::uint16_t SenderCode = 0, ReceiverCode = 0;
  // Called once per pass (a test can press Esc at some point).
  std::function<void(int pass)> OnPass;
  // Last: on once the ports and engines are made, as the link always switched.
  support::VirtualClock Clock{1, platform::DosDateTime{2026, 6, 1, 12, 0, 0, 0, 1}};

  // Runs both engines to their end; false when they never finish.
  bool Run(int max_passes = 2000000) {
    Sender->PrepareTransmit();
    Receiver->PrepareReceive();
    bool s_done = false, r_done = false;
    for (int pass = 0; pass < max_passes; ++pass) {
      if (OnPass) OnPass(pass);
      if (!s_done && Sender->TransmitStep() == xfer::kStepFinished) {
        s_done = true;
        SenderCode = CommError;
      }
      if (!r_done && Receiver->ReceiveStep() == xfer::kStepFinished) {
        r_done = true;
        ReceiverCode = CommError;
      }
      if (s_done && r_done) return true;
      std::size_t moved = 0;
      while (!TxPort.Sent.empty() && moved < BytesPerPass) {
        std::uint8_t b = TxPort.Sent.front();
        TxPort.Sent.pop_front();
        if (Filter)
          Filter(b, RxPort.Incoming);
        else
          RxPort.Incoming.push_back(b);
        ++moved;
      }
      if (s_done) TxPort.Sent.clear();
      while (!RxPort.Sent.empty()) {
        std::uint8_t b = RxPort.Sent.front();
        RxPort.Sent.pop_front();
        if (BackFilter)
          BackFilter(b, TxPort.Incoming);
        else
          TxPort.Incoming.push_back(b);
        ++moved;
      }
      if (r_done) RxPort.Incoming.clear();
      platform::HostClock::AdvanceMs(moved ? 1 : 20);
    }
    return false;
  }
};

}  // namespace zlink
