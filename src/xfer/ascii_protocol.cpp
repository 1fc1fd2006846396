#include "xfer/ascii_protocol.h"

#include <algorithm>
#include <new>

#include "comm/upper_case.h"
#include "xfer/dos_path.h"
#include "xfer/send_finish.h"

namespace xfer {
namespace {

constexpr std::size_t kSliceBufferSize = 1024;

}  // namespace

AsciiProtocol::AsciiProtocol(TransferPort& port) : Protocol(port, 0) {
  ProtocolType = 8;
  BlockLen = 60;
  SliceBuffer.reset(new (std::nothrow) std::uint8_t[kSliceBufferSize]());
}

AsciiProtocol::~AsciiProtocol() = default;

std::unique_ptr<AsciiProtocol> AsciiProtocol::Create(TransferPort& port) {
  auto engine = std::make_unique<AsciiProtocol>(port);
  if (!engine->Constructed()) return nullptr;
  if (!engine->SliceBuffer) {
    port.GotError(comm::kErrNoMemory);
    return nullptr;
  }
  return engine;
}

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
  std::string name;
  const FileSearch next = NextFile(name);
  if (!next.found) {
    ShowLastStatus();
    Port->SetStripErrorClass(false);
    // A search that ends without a code still must not start a transfer of nothing.
    if (next.code == 0) CommError = comm::kErrNoFileMatch;
    return;
  }
  PathName = name;
  ForceStatus = true;
  AState = AStates::Open;
}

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

StepResult AsciiProtocol::TransmitStep() {
  using S = AStates;
  if (CheckUserAbort()) {
    AState = S::Finish;
    ForceStatus = false;
  }
  PeriodicStatus();

  switch (AState) {
    case S::Open:
      ResetCounters();
      LastSlice = false;
      PathName = comm::UpperCase(PathName);
      LogFileHook(*this, kLogSendStart);
      if (OpenForReading() != 0) {
        AState = S::Finish;
        break;
      }
      FilePos = 0;
      StartTimer(TransferTimer, 0);
      AState = S::Read;
      break;

    case S::Read: {
      SliceCount = BlockLen;
      const BlockRead read = ReadBlock(SliceBuffer.get(), SliceCount);
      if (read.code != 0) {
        AState = S::Finish;
        break;
      }
      LastSlice = read.last;
      StartTimer(AsciiTimer, TransferWait);
      SendIndex = 1;
      AState = S::WaitRoom;
      break;
    }

    case S::WaitRoom:
      if (Port->OutBuffFree() > BlockLen) {
        AState = S::Send;
      } else if (TimerExpired(AsciiTimer)) {
        Port->GotError(comm::kErrBufferFull);
        AState = S::Finish;
      }
      break;

    case S::Send:
      if (SliceCount == 0 || CommError != 0) {
        // An empty file (nothing to send) or a read error whose code stays.
        AState = S::Finish;
      } else if (SendCharacters()) {
        if (CommError != 0) {
          Port->FlushOutBuffer();
          AState = S::Finish;
        } else {
          ++BlockNum;
          FilePos += BlockLen;
          if (LastSlice) {
            StartTimer(AsciiTimer, TransferWait);
            AState = S::Drain;
          } else {
            AState = S::Read;
          }
          ForceStatus = true;
          TransferTicks = ElapsedTicks(TransferTimer);
        }
      }
      break;

    case S::Drain:
      if (Port->OutBuffUsed() <= 1) {
        CommError = comm::kErrEndOfTransfer;
        AState = S::Finish;
      } else if (TimerExpired(AsciiTimer)) {
        Port->GotError(comm::Warning(comm::kErrTimeout));
        AState = S::Finish;
      }
      break;

    case S::Finish:
      FinishSend(*this);
      AState = S::Done;
      break;

    default: break;
  }

  switch (AState) {
    case S::WaitRoom:
    case S::Drain: return kStepWaiting;
    case S::Done: return kStepFinished;
    default: return kStepAgain;
  }
}

// --- receiving ---

void AsciiProtocol::ReceiveBlock(std::uint8_t* block, std::uint16_t& size, char&) {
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

void AsciiProtocol::PrepareReceive() {
  BeginReceive();
  FirstCharPending = false;
  AState = AStates::OpenReceive;
  ResetCounters();
  CommError = 0;
  ShowFirstStatus();
  end_after_write_ = false;
}

StepResult AsciiProtocol::ReceiveStep() {
  using S = AStates;
  if (AState != S::FinishReceive) {
    if (CheckUserAbort()) {
      AState = S::Write;
      CommError = comm::kErrEndOfTransfer;
      ForceStatus = false;
      end_after_write_ = true;
    }
    if (TimerExpired(StatusTimer) || ForceStatus) {
      StartTimer(StatusTimer, StatusInterval);
      ForceStatus = false;
      std::uint16_t kept = CommError;
      if (CommError == 0) CommError = comm::kStatusAsciiUpdate;
      ShowStatus(false, false);
      CommError = kept;
    }
  }

  switch (AState) {
    case S::OpenReceive:
      if (PathName.empty()) {
        Port->GotError(comm::kErrNoReceiveName);
        AState = S::FinishReceive;
        break;
      }
      if (JustPathName(PathName).empty() && !DestDir.empty()) PathName = JoinPath(DestDir, PathName).substr(0, 79);
      PathName = comm::UpperCase(PathName);
      LogFileHook(*this, kLogReceiveStart);
      if (!AcceptFileHook(*this)) {
        Port->GotError(comm::Warning(comm::kErrFileRefused));
        AState = S::FinishReceive;
        break;
      }
      if (OpenForWriting() != 0) {
        AState = S::FinishReceive;
        break;
      }
      FilePos = 0;
      BlockNum = 1;
      StartTimer(AsciiTimer, RxTimeout);
      FirstCharPending = true;
      SliceFill = 0;
      ForceStatus = true;
      AState = S::Collect;
      break;

    case S::Collect:
      while (Port->CharReady() && SliceFill < BlockLen) {
        if (FirstCharPending) {
          FirstCharPending = false;
          StartTimer(TransferTimer, 0);
        }
        std::uint8_t c = 0;
        Port->GetChar(c);
        SliceBuffer[SliceFill++] = c;
      }
      if (SliceFill >= BlockLen) {
        AState = S::Write;
      } else if (TimerExpired(AsciiTimer)) {
        EofSeen = true;
        AState = S::Write;
      }
      break;

    case S::Write: {
      std::uint16_t size = SliceFill;
      char unused = 0;
      std::uint16_t kept = CommError;
      ReceiveBlock(SliceBuffer.get(), size, unused);
      CommError = kept;
      if ((CommError == 0 || CommError == comm::kErrEndOfTransfer) &&
          (size == 0 || !WriteBlock(SliceBuffer.get(), size))) {
        FilePos += size;
        StartTimer(AsciiTimer, RxTimeout);
        ForceStatus = true;
        SliceFill = 0;
        AState = (EofSeen || end_after_write_) ? S::FinishReceive : S::Collect;
      } else {
        AState = S::FinishReceive;
      }
      break;
    }

    case S::FinishReceive:
      CloseWriting();
      LogFileHook(*this, kLogReceiveOk);
      ShowLastStatus();
      AState = S::DoneReceive;
      Port->SetStripErrorClass(false);
      CommError = 0;
      break;

    default: break;
  }

  switch (AState) {
    case S::Collect: return kStepWaiting;
    case S::DoneReceive: return kStepFinished;
    default: return kStepAgain;
  }
}

}  // namespace xfer
