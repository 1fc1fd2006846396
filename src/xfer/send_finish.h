// The end of a send that the Xmodem and ASCII senders share: after a cancel what is still
// arriving is dropped, the file is closed, an acknowledged end (9908) becomes success, the
// log hook and the closing status call run, and the port keeps error classes again.
#pragma once

#include "xfer/protocol.h"

namespace xfer {

inline void FinishSend(Protocol& p) {
  if (CommError == comm::kErrCancelled) p.Port->FlushInBuffer();
  p.CloseReading();
  if (CommError == comm::kErrEndOfTransfer) {
    CommError = 0;
    p.LogFileHook(p, kLogSendOk);
  } else {
    p.LogFileHook(p, kLogSendFail);
  }
  p.ShowLastStatus();
  p.Port->SetStripErrorClass(false);
}

}  // namespace xfer
