// The end of a send that the Xmodem and ASCII senders share: after a cancel what is still
// arriving is dropped, the file is closed, an acknowledged end (9908) becomes success, the
// log hook runs, the send's code goes to the port (where the front-end reads it), the
// closing status call runs, and the port keeps error classes again. Gives back the code
// the send ended with.
#pragma once

#include "xfer/protocol.h"

namespace xfer {

inline std::uint16_t FinishSend(Protocol& p, std::uint16_t code) {
  if (code == comm::kErrCancelled) p.Port->FlushInBuffer();
  p.CloseReading();
  if (code == comm::kErrEndOfTransfer) {
    code = 0;
    p.LogFileHook(p, kLogSendOk);
  } else {
    p.LogFileHook(p, kLogSendFail);
  }
  p.Port->GotError(code);
  p.ShowLastStatus();
  p.Port->SetStripErrorClass(false);
  return code;
}

}  // namespace xfer
