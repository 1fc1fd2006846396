// Runs two transfer engines back to back over a pair of in-process lines, one step each
// in turn, carrying every queued byte across between steps. Time is the virtual clock.
#pragma once

#include <functional>

#include "support/loop_port.h"
#include "xfer/protocol.h"

namespace xfertest {

struct LinkResult {
  std::uint16_t SenderError = 0;
  std::uint16_t ReceiverError = 0;
};

// Prepares both engines and steps them until both have finished (or `max_steps` passed).
// `between` runs after every pair of steps (a test may corrupt or drop bytes there). An
// engine's result is what CommError holds once its preparation or its last step is done;
// between steps the engines keep their codes to themselves.
inline LinkResult RunLink(xfer::Protocol& sender, testsupport::LoopPort& sport, xfer::Protocol& receiver,
                          testsupport::LoopPort& rport, std::function<void()> between = {}, long max_steps = 50000000) {
  LinkResult r;
  receiver.PrepareReceive();
  r.ReceiverError = CommError;
  bool r_done = r.ReceiverError != 0;
  sender.PrepareTransmit();
  r.SenderError = CommError;
  bool s_done = r.SenderError != 0;
  for (long i = 0; i < max_steps && !(s_done && r_done); ++i) {
    if (!s_done && sender.TransmitStep() == xfer::kStepFinished) {
      s_done = true;
      r.SenderError = CommError;
    }
    sport.PumpTo(rport);
    if (!r_done && receiver.ReceiveStep() == xfer::kStepFinished) {
      r_done = true;
      r.ReceiverError = CommError;
    }
    rport.PumpTo(sport);
    if (between) between();
  }
  return r;
}

}  // namespace xfertest
