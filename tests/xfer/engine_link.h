// Runs two transfer engines back to back over a pair of in-process lines, one step each
// in turn, carrying every queued byte across between steps. Time is the virtual clock.
#pragma once

#include <functional>

#include "support/loop_port.h"
#include "xfer/protocol.h"

namespace xfertest {

struct LinkResult {
  std::uint16_t sender_error = 0;
  std::uint16_t receiver_error = 0;
};

// Prepares both engines and steps them until both have finished (or `max_steps` passed).
// `between` runs after every pair of steps (a test may corrupt or drop bytes there).
// CommError is one global: each engine gets its own value back around its steps, as if
// the two ran in separate programs.
inline LinkResult RunLink(xfer::Protocol& sender, testsupport::LoopPort& sport, xfer::Protocol& receiver,
                          testsupport::LoopPort& rport, std::function<void()> between = {}, long max_steps = 50000000) {
  LinkResult r;
  CommError = 0;
  receiver.PrepareReceive();
  bool r_done = CommError != 0;
  r.receiver_error = CommError;
  CommError = 0;
  sender.PrepareTransmit();
  bool s_done = CommError != 0;
  r.sender_error = CommError;
  for (long i = 0; i < max_steps && !(s_done && r_done); ++i) {
    if (!s_done) {
      CommError = r.sender_error;
      s_done = sender.TransmitStep() == xfer::kStepFinished;
      r.sender_error = CommError;
    }
    sport.PumpTo(rport);
    if (!r_done) {
      CommError = r.receiver_error;
      r_done = receiver.ReceiveStep() == xfer::kStepFinished;
      r.receiver_error = CommError;
    }
    rport.PumpTo(sport);
    if (between) between();
  }
  return r;
}

}  // namespace xfertest
