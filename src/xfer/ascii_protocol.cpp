/*
 * Moves plain text between a file and the port, in either direction, as a state machine that a
 * caller advances one step at a time. PrepareTransmit or PrepareReceive has to run first; after
 * that each step runs the handler for the current state, and the handler chooses the next state.
 * Sending reads a slice, waits for room, queues it and repeats, then waits for the send buffer to
 * drain. Receiving fills a slice from the port, writes it and repeats. SliceBuffer, AsciiTimer and
 * result_ serve both directions, so one engine can run only one transfer at a time.
 */
#include "xfer/ascii_protocol.h"

#include <algorithm>
#include <new>

#include "comm/upper_case.h"
#include "xfer/dos_path.h"
#include "xfer/send_finish.h"

namespace xfer {
namespace {

// BlockLen must stay within this size, because slices are read and collected up to BlockLen with
// no other bound.
constexpr std::size_t kSliceBufferSize = 1024;

}  // namespace

AsciiProtocol::AsciiProtocol(TransferPort& port) : Protocol(port, 0) {
  ProtocolType = 8;
  BlockLen = 60;
  // A failed allocation leaves a null pointer instead of throwing; Create turns that into an error
  // code.
  SliceBuffer.reset(new (std::nothrow) std::uint8_t[kSliceBufferSize]());
}

AsciiProtocol::~AsciiProtocol() = default;

// Gives null when the base class or the slice buffer could not be set up; only the missing buffer
// is reported to the port here.
std::unique_ptr<AsciiProtocol> AsciiProtocol::Create(TransferPort& port) {
  auto engine = std::make_unique<AsciiProtocol>(port);
  if (!engine->Constructed()) return nullptr;
  if (!engine->SliceBuffer) {
    port.GotError(comm::kErrNoMemory);
    return nullptr;
  }
  return engine;
}

// ForceStatus brings the next display forward; the interval then counts again from that display.
void AsciiProtocol::PeriodicStatus() {
  if (TimerExpired(StatusTimer) || ForceStatus) {
    StartTimer(StatusTimer, StatusInterval);
    ForceStatus = false;
    ShowStatus(false, false);
  }
}

// --- sending ---

void AsciiProtocol::PrepareTransmit() {
  BeginTransmit();
  ResetCounters();
  ShowFirstStatus();
  EofSeen = false;
  BlockNum = 0;
  FindFirstPending = true;
  result_ = 0;
  std::string name;
  const FileSearch next = NextFile(name);
  if (!next.Found) {
    ShowLastStatus();
    Port->SetStripErrorClass(false);
    // A search that ends without a code still must not start a transfer of nothing.
    if (next.Code == 0) CommError = comm::kErrNoFileMatch;
    return;
  }
  PathName = name;
  // Makes the first TransmitStep show the status without waiting for the interval.
  ForceStatus = true;
  TxState = AsciiSend::kOpen;
}

// SendIndex counts from 1 and outlives the call, so a slice cut short resumes at the next
// character. The call gives up on the pause after MaxDelays: with 30, a character delay and a
// 60-byte slice, the first call queues 31 characters and the second the other 29. If the limit
// falls on the last character, the next call finds nothing left and returns true.
bool AsciiProtocol::SendCharacters() {
  std::uint16_t pauses = 0;
  while (SendIndex <= SliceCount) {
    std::uint8_t c = SliceBuffer[SendIndex - 1];
    Port->PutChar(c);
    ++SendIndex;
    ++BytesTransferred;
    if (CharDelay > 0) {
      comm::DelayMs(CharDelay);
      if (++pauses > MaxDelays) return false;
    }
    if (c == EolChar && LineDelay > 0) {
      comm::DelayMs(LineDelay);
      if (++pauses > MaxDelays) return false;
    }
  }
  return true;
}

// The start is logged before the file is opened, so a file that fails to open has been logged too.
void AsciiProtocol::TxOpen() {
  ResetCounters();
  LastSlice = false;
  PathName = comm::UpperCase(PathName);
  LogFileHook(*this, kLogSendStart);
  result_ = OpenForReading();
  if (result_ != 0) {
    TxState = AsciiSend::kFinish;
    return;
  }
  FilePos = 0;
  // No expiry is needed: this timer only measures the elapsed time for TransferTicks.
  StartTimer(TransferTimer, 0);
  TxState = AsciiSend::kReadSlice;
}

void AsciiProtocol::TxReadSlice() {
  // Goes in as the number of bytes wanted and comes back as the number read, which is shorter at
  // the end of the file.
  SliceCount = BlockLen;
  const BlockRead read = ReadBlock(SliceBuffer.get(), SliceCount);
  result_ = read.Code;
  // An empty file ends here too, with no code: nothing was sent, nothing failed.
  if (read.Code != 0 || SliceCount == 0) {
    TxState = AsciiSend::kFinish;
    return;
  }
  LastSlice = read.Last;
  // This limits the wait for buffer room in TxAwaitRoom, and starts afresh for each slice.
  StartTimer(AsciiTimer, TransferWait);
  SendIndex = 1;
  TxState = AsciiSend::kAwaitRoom;
}

void AsciiProtocol::TxAwaitRoom() {
  // Strictly more than a slice must be free: 61 bytes for a BlockLen of 60, even when the last
  // slice is shorter.
  if (Port->OutBuffFree() > BlockLen) {
    TxState = AsciiSend::kSendSlice;
  } else if (TimerExpired(AsciiTimer)) {
    result_ = comm::kErrBufferFull;
    TxState = AsciiSend::kFinish;
  }
}

void AsciiProtocol::TxSendSlice() {
  // The port reports a full send buffer only in CommError: cleared when the slice starts,
  // looked at when all of it is queued.
  if (SendIndex == 1) CommError = 0;
  if (!SendCharacters()) return;  // a pause limit: the rest of the slice in the next step
  if (CommError != 0) {
    result_ = CommError;
    Port->FlushOutBuffer();
    TxState = AsciiSend::kFinish;
    return;
  }
  ++BlockNum;
  FilePos += BlockLen;
  if (LastSlice) {
    // The timer is started again because the time spent waiting for room must not count against
    // the drain.
    StartTimer(AsciiTimer, TransferWait);
    TxState = AsciiSend::kAwaitDrain;
  } else {
    TxState = AsciiSend::kReadSlice;
  }
  ForceStatus = true;
  TransferTicks = ElapsedTicks(TransferTimer);
}

void AsciiProtocol::TxAwaitDrain() {
  // One byte still in the buffer counts as drained. The normal end is a code of its own, not 0.
  if (Port->OutBuffUsed() <= 1) {
    result_ = comm::kErrEndOfTransfer;
    TxState = AsciiSend::kFinish;
  } else if (TimerExpired(AsciiTimer)) {
    result_ = comm::Warning(comm::kErrTimeout);
    TxState = AsciiSend::kFinish;
  }
}

void AsciiProtocol::TxFinish() {
  FinishSend(*this, result_);
  TxState = AsciiSend::kFinished;
}

// After an abort the state is already kFinish when the switch is reached, so the same call closes
// the transfer.
StepResult AsciiProtocol::TransmitStep() {
  if (const std::uint16_t code = CheckUserAbort()) {
    result_ = code;
    TxState = AsciiSend::kFinish;
    ForceStatus = false;
  }
  PeriodicStatus();

  switch (TxState) {
    case AsciiSend::kOpen: TxOpen(); break;
    case AsciiSend::kReadSlice: TxReadSlice(); break;
    case AsciiSend::kAwaitRoom: TxAwaitRoom(); break;
    case AsciiSend::kSendSlice: TxSendSlice(); break;
    case AsciiSend::kAwaitDrain: TxAwaitDrain(); break;
    case AsciiSend::kFinish: TxFinish(); break;
    case AsciiSend::kFinished: break;
  }

  // Judged on the state the handler has just chosen: only the two states that depend on the port
  // or a timer tell the caller to wait.
  switch (TxState) {
    case AsciiSend::kAwaitRoom:
    case AsciiSend::kAwaitDrain: return kStepWaiting;
    case AsciiSend::kFinished: return kStepFinished;
    default: return kStepAgain;
  }
}

// --- receiving ---

void AsciiProtocol::ReceiveBlock(std::uint8_t* block, std::uint16_t& size, char&) {
  // Shrinking size also ends the loop, so the first ^Z counts. With ^Z as the third of 60 bytes,
  // size becomes 3: the ^Z is kept and the 57 bytes after it are dropped.
  for (std::uint16_t i = 1; i <= size; ++i) {
    if (block[i - 1] == 0x1A) {
      size = i;
      EofSeen = true;
    }
  }
  BytesTransferred += size;
  BytesRemaining = std::max<std::int32_t>(BytesRemaining - size, 0);
  TransferTicks = ElapsedTicks(TransferTimer);
}

// Opens nothing yet: the first ReceiveStep does, and PathName must be set by then.
void AsciiProtocol::PrepareReceive() {
  BeginReceive();
  FirstCharPending = false;
  RxState = AsciiReceive::kOpenFile;
  ResetCounters();
  result_ = 0;
  ShowFirstStatus();
  end_after_write_ = false;
}

void AsciiProtocol::RxOpenFile() {
  if (PathName.empty()) {
    result_ = comm::kErrNoReceiveName;
    RxState = AsciiReceive::kFinish;
    return;
  }
  // A name with a directory of its own stays as it is; FILE.TXT with DestDir C:\DIR becomes
  // C:\DIR\FILE.TXT, cut to 79 characters.
  if (JustPathName(PathName).empty() && !DestDir.empty()) PathName = JoinPath(DestDir, PathName).substr(0, 79);
  PathName = comm::UpperCase(PathName);
  LogFileHook(*this, kLogReceiveStart);
  if (!AcceptFileHook(*this)) {
    result_ = comm::Warning(comm::kErrFileRefused);
    RxState = AsciiReceive::kFinish;
    return;
  }
  result_ = OpenForWriting();
  if (result_ != 0) {
    RxState = AsciiReceive::kFinish;
    return;
  }
  FilePos = 0;
  BlockNum = 1;
  // The time-out already runs before the first character, so a silent line ends the capture with
  // nothing written.
  StartTimer(AsciiTimer, RxTimeout);
  FirstCharPending = true;
  SliceFill = 0;
  ForceStatus = true;
  RxState = AsciiReceive::kAwaitSlice;
}

// The time-out covers the whole slice, not the gap between characters: it restarts only after a
// write. A full slice is tested first, so it is written normally even if the time has just run
// out.
void AsciiProtocol::RxAwaitSlice() {
  while (Port->CharReady() && SliceFill < BlockLen) {
    // The transfer time starts with the first character, leaving out the wait for the sender.
    if (FirstCharPending) {
      FirstCharPending = false;
      StartTimer(TransferTimer, 0);
    }
    std::uint8_t c = 0;
    Port->GetChar(c);
    SliceBuffer[SliceFill++] = c;
  }
  if (SliceFill >= BlockLen) {
    RxState = AsciiReceive::kWriteSlice;
  } else if (TimerExpired(AsciiTimer)) {
    // Silence is taken as the end of the file; the partly filled slice is still written before the
    // finish.
    EofSeen = true;
    RxState = AsciiReceive::kWriteSlice;
  }
}

void AsciiProtocol::RxWriteSlice() {
  std::uint16_t size = SliceFill;
  char unused = 0;
  ReceiveBlock(SliceBuffer.get(), size, unused);
  // Nothing is left to write when Esc or the time-out comes before a new slice has begun.
  if (size != 0) {
    if (const std::uint16_t code = WriteBlock(SliceBuffer.get(), size)) {
      result_ = code;
      RxState = AsciiReceive::kFinish;
      return;
    }
  }
  FilePos += size;
  StartTimer(AsciiTimer, RxTimeout);
  ForceStatus = true;
  SliceFill = 0;
  RxState = (EofSeen || end_after_write_) ? AsciiReceive::kFinish : AsciiReceive::kAwaitSlice;
}

void AsciiProtocol::RxFinish() {
  // A failure to close replaces the earlier code, so the closing status reports it.
  if (const std::uint16_t code = CloseWriting()) result_ = code;
  LogFileHook(*this, kLogReceiveOk);
  // The closing status call still sees what happened; the capture itself always ends as a
  // success, keeping whatever was received.
  Port->GotError(result_);
  ShowLastStatus();
  RxState = AsciiReceive::kFinished;
  Port->SetStripErrorClass(false);
  CommError = 0;
}

StepResult AsciiProtocol::ReceiveStep() {
  // Left out in kFinish, so that a late Esc cannot replace the code already set or send the engine
  // back to writing.
  if (RxState != AsciiReceive::kFinish) {
    if (CheckUserAbort()) {
      // Esc ends the capture as a normal end, after the slice collected so far is written.
      RxState = AsciiReceive::kWriteSlice;
      result_ = comm::kErrEndOfTransfer;
      ForceStatus = false;
      end_after_write_ = true;
    }
    if (TimerExpired(StatusTimer) || ForceStatus) {
      StartTimer(StatusTimer, StatusInterval);
      ForceStatus = false;
      ShowStatusWith(result_ != 0 ? result_ : comm::kStatusAsciiUpdate);
    }
  }

  switch (RxState) {
    case AsciiReceive::kOpenFile: RxOpenFile(); break;
    case AsciiReceive::kAwaitSlice: RxAwaitSlice(); break;
    case AsciiReceive::kWriteSlice: RxWriteSlice(); break;
    case AsciiReceive::kFinish: RxFinish(); break;
    case AsciiReceive::kFinished: break;
  }

  switch (RxState) {
    case AsciiReceive::kAwaitSlice: return kStepWaiting;
    case AsciiReceive::kFinished: return kStepFinished;
    default: return kStepAgain;
  }
}

}  // namespace xfer
