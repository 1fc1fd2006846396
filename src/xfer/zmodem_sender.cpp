// The Zmodem sender: the invitation exchange, file offers, streamed data with repositioning
// and acknowledged windows, end of file and end of batch.
#include <algorithm>
#include <cstring>

#include "comm/upper_case.h"
#include "xfer/dos_path.h"
#include "xfer/zmodem_protocol.h"

namespace xfer {

using namespace zm;

namespace {}  // namespace

void ZmodemProtocol::PrepareTransmit() {
  BeginTransmit();
  Framing.HeaderState = 0;
  ResetCounters();
  ShowFirstStatus();
  StartTimer(StatusTimer, StatusInterval);
  ForceStatus = false;
  TimingStarted = false;
  TxState = ZSend::kStart;
  AnyFileSent = false;
  SavedError = 0;
  CommError = 0;
}

void ZmodemProtocol::ProcessZrinit() {
  RxBufLen = static_cast<std::uint16_t>(Framing.RxHeader[0] | Framing.RxHeader[1] << 8);
  Framing.Crc32Allowed = (Framing.RxHeader[3] & kCanFc32) != 0;
  CheckType = Framing.Crc32Allowed ? 4 : 3;
  Framing.EscapeControls = (Framing.RxHeader[3] & kEscCtl) != 0;
}

void ZmodemProtocol::Reposition() {
  // A position beyond the end of the file is taken as the end: the receiver has it all.
  std::int64_t pos = std::min<std::int64_t>(ZmodemFraming::HeaderPos(Framing.RxHeader), FileSize);
  FilePos = pos;
  BytesTransferred = static_cast<std::int32_t>(pos);
  BytesRemaining = FileSize - BytesTransferred;
  if (BlockLen > 256) BlockLen = static_cast<std::uint16_t>(BlockLen / 2);
  BlockReduced = true;
  GoodSinceReduced = 0;
  Port->FlushOutBuffer();
  TxState = ZSend::kStartData;
}

void ZmodemProtocol::TxOtherDataHeader(bool count_reposition) {
  switch (Framing.RxType) {
    case ZCAN:
    case ZABORT:
      Port->GotError(comm::kErrCancelled);
      TxState = ZSend::kAbandon;
      break;
    case ZRPOS:
      if (count_reposition) ++TotalErrors;
      Reposition();
      break;
    default: Framing.SendBinaryHeader(ZNAK); break;
  }
}

void ZmodemProtocol::TxStart() {
  Framing.CanCount = 0;
  // A remote shell starts its receiver on "rz".
  std::fill(std::begin(Framing.AttnString), std::end(Framing.AttnString), 0);
  Framing.AttnString[0] = 'r';
  Framing.AttnString[1] = 'z';
  Framing.AttnString[2] = '\r';
  Framing.SendAttention();
  std::fill(std::begin(Framing.AttnString), std::end(Framing.AttnString), 0);
  Framing.SetTxPos(0);
  Framing.SendHexHeader(ZRQINIT);
  StartTimer(ReplyTimer, HandshakeWait);
  Framing.HeaderState = 0;
  TxState = ZSend::kAwaitInvitation;
}

void ZmodemProtocol::TxAwaitInvitation() {
  if (HeaderArrived()) {
    switch (Framing.RxType) {
      case ZRINIT:
        ProcessZrinit();
        TxState = ZSend::kNextFile;
        break;
      case ZCHALLENGE:
        std::copy(std::begin(Framing.RxHeader), std::end(Framing.RxHeader), Framing.TxHeader);
        Framing.SendHexHeader(ZACK);
        break;
      case ZRQINIT: break;
      default: Framing.SendHexHeader(ZNAK); break;
    }
  } else if (HeaderFailed()) {
    ++BlockErrors;
    ++TotalErrors;
    if (BlockErrors > HandshakeRetry) {
      Port->GotError(comm::kErrZmodemRetries);
      TxState = ZSend::kAbandon;
    } else {
      Framing.SetTxPos(0);
      Framing.SendHexHeader(ZRQINIT);
      StartTimer(ReplyTimer, HandshakeWait);
    }
  }
}

void ZmodemProtocol::TxNextFile() {
  std::string name;
  if (!NextFile(name).found) {
    TxState = ZSend::kSendFin;
    return;
  }
  AnyFileSent = true;
  PathName = comm::UpperCase(name).substr(0, 79);
  LogFileHook(*this, kLogSendStart);
  if (const std::uint16_t code = OpenForReading()) {
    SendCancel();
    CommError = code;
    LogFileHook(*this, kLogSendFail);
    TxState = ZSend::kFinish;
    return;
  }
  StartTimer(TransferTimer, 0);
  TimingStarted = true;
  Framing.SetTxPos(0);
  Framing.TxHeader[2] = FileManagement;
  if (CrashRecovery) Framing.TxHeader[3] = kZcResume;
  BuildFileInfo();
  ForceStatus = true;
  BlockErrors = 0;
  BlockLen = 1024;
  BlockReduced = false;
  TxState = ZSend::kOfferFile;
}

void ZmodemProtocol::TxOfferFile() {
  Framing.SendBinaryHeader(ZFILE);
  Framing.FrameEnd = SubpacketEnd::kCrcW;
  Framing.BuildDataSubpacket(Framing.DataBuffer.get(), Framing.DataCount);
  SendSubpacket();
  BytesTransferred = 0;
  BytesRemaining = 0;
  StartTimer(ReplyTimer, HandshakeWait);
  Framing.HeaderState = 0;
  TxState = ZSend::kAwaitPosition;
}

void ZmodemProtocol::TxAwaitPosition() {
  if (HeaderArrived()) {
    switch (Framing.RxType) {
      case ZRPOS: {
        std::int64_t pos = std::min<std::int64_t>(ZmodemFraming::HeaderPos(Framing.RxHeader), FileSize);
        FilePos = pos;
        BytesTransferred = static_cast<std::int32_t>(pos);
        InitialFilePos = BytesTransferred;
        BytesRemaining = FileSize - BytesTransferred;
        TxState = ZSend::kStartData;
        break;
      }
      case ZSKIP:
        CommError = comm::kStatusFileSkipped;
        ShowStatus(false, false);
        CommError = 0;
        CloseReading();
        LogFileHook(*this, kLogSendSkipped);
        TxState = ZSend::kNextFile;
        break;
      case ZCRC: {
        Framing.UseCrc32 = Framing.Crc32Allowed;  // the check of this side's binary frames
        const FileCheck check = FileCrc32(PathName, 0);
        if (check.code == 0) {
          Framing.SetTxPos(check.crc);
          Framing.SendHexHeader(ZCRC);
        } else {
          TxState = ZSend::kAbandon;
        }
        break;
      }
      default: break;
    }
  } else if (HeaderFailed()) {
    ++BlockErrors;
    ++TotalErrors;
    if (BlockErrors > HandshakeRetry) {
      Port->GotError(comm::kErrTimeout);
      TxState = ZSend::kAbandon;
    } else {
      TxState = ZSend::kOfferFile;
    }
  }
}

void ZmodemProtocol::TxStartData() {
  WindowBytes = 0;
  BlockErrors = 0;
  Framing.SetTxPos(static_cast<std::uint32_t>(FilePos));
  Framing.SendBinaryHeader(ZDATA);
  TxState = ZSend::kReadNextBlock;
}

void ZmodemProtocol::TxReadNextBlock() {
  if (BlockReduced && ++GoodSinceReduced > 4) {
    BlockReduced = false;
    BlockLen = std::max<std::uint16_t>(BlockLen, 1024);
  }
  Framing.DataCount = BlockLen;
  const BlockRead read = ReadBlock(Framing.DataBuffer.get(), Framing.DataCount);
  LastBlock = read.last;
  if (read.code != 0) {
    SendCancel();
    CommError = read.code;
    TxState = ZSend::kAbandon;
    return;
  }
  if (RxBufLen != 0) WindowBytes += Framing.DataCount;
  if (LastBlock)
    Framing.FrameEnd = SubpacketEnd::kCrcE;
  else if (RxBufLen != 0 && WindowBytes >= RxBufLen)
    Framing.FrameEnd = SubpacketEnd::kCrcW;
  else
    Framing.FrameEnd = SubpacketEnd::kCrcG;
  Framing.BuildDataSubpacket(Framing.DataBuffer.get(), Framing.DataCount);
  StartTimer(ReplyTimer, TransferWait);
  BlockErrors = 0;
  TxState = ZSend::kAwaitRoom;
}

void ZmodemProtocol::TxAwaitRoom() {
  if (HeaderStillPending()) {
    if (Port->OutBuffFree() > Framing.EscapedLength + 30) {
      SendSubpacket();
      ForceStatus = true;
      if (LastBlock) {
        BlockErrors = 0;
        TxState = ZSend::kSendEof;
      } else if (Framing.FrameEnd == SubpacketEnd::kCrcW) {
        StartTimer(ReplyTimer, TransferWait);
        TxState = ZSend::kAwaitAck;
      } else {
        TxState = ZSend::kReadNextBlock;
      }
    }
  } else if (HeaderArrived()) {
    switch (Framing.RxType) {
      case ZACK:
      case ZSKIP:
      case ZRINIT: break;
      default: TxOtherDataHeader(true); break;
    }
  } else if (Header == HeaderResult::kBadCheck) {
    Framing.SendBinaryHeader(ZNAK);
  } else if (ReplyTimedOut) {
    Port->GotError(comm::kErrBufferFull);
    TxState = ZSend::kAbandon;
  }
}

void ZmodemProtocol::TxSendEof() {
  Framing.SetTxPos(static_cast<std::uint32_t>(FilePos));
  Framing.SendBinaryHeader(ZEOF);
  StartTimer(ReplyTimer, TransferWait);
  StartTimer(StatusTimer, 18);
  TxState = ZSend::kAwaitDrainBeforeEofReply;
}

void ZmodemProtocol::TxAwaitAck() {
  if (HeaderArrived()) {
    switch (Framing.RxType) {
      case ZACK: TxState = ZSend::kStartData; break;
      default: TxOtherDataHeader(true); break;
    }
  } else if (HeaderFailed()) {
    if (++TotalErrors > 20)
      TxState = ZSend::kAbandon;
    else
      TxState = ZSend::kStartData;
  }
}

void ZmodemProtocol::TxAwaitDrainBeforeEofReply() {
  if (Port->OutBuffUsed() <= 1) {
    Framing.HeaderState = 0;
    StartTimer(ReplyTimer, FinWait);
    TxState = ZSend::kAwaitEofReply;
  } else if (TimerExpired(ReplyTimer)) {
    CommError = comm::kErrTimeout;
    TxState = ZSend::kAbandon;
  }
}

void ZmodemProtocol::TxAwaitEofReply() {
  if (HeaderArrived()) {
    switch (Framing.RxType) {
      case ZSKIP:
      case ZRINIT:
        CloseReading();
        CommError = 0;
        LogFileHook(*this, kLogSendOk);
        TxState = ZSend::kNextFile;
        break;
      case ZACK: break;
      default: TxOtherDataHeader(false); break;
    }
  } else if (HeaderFailed()) {
    ++BlockErrors;
    ++TotalErrors;
    if (BlockErrors > 20)
      TxState = ZSend::kAbandon;
    else
      TxState = ZSend::kSendEof;
  }
}

void ZmodemProtocol::TxSendFin() {
  Framing.SetTxPos(static_cast<std::uint32_t>(FilePos));
  Framing.SendHexHeader(ZFIN);
  StartTimer(ReplyTimer, FinWait);
  BlockErrors = 0;
  Framing.HeaderState = 0;
  TxState = ZSend::kAwaitFin;
}

void ZmodemProtocol::TxAwaitFin() {
  if (HeaderIs(ZFIN)) {
    Port->PutChar('O');
    Port->PutChar('O');
    Port->DrainTx(18);
    CommError = 0;
    TxState = ZSend::kFinish;
  } else if (!HeaderStillPending()) {
    CommError = 0;
    TxState = ZSend::kFinish;
  }
}

void ZmodemProtocol::TxAbandon() {
  if (FileOpen) {
    CloseReading();
    LogFileHook(*this, kLogSendFail);
  }
  Port->FlushOutBuffer();
  TxState = ZSend::kFinish;
}

void ZmodemProtocol::TxFinish() {
  ShowLastStatus();
  Port->FlushInBuffer();
  Port->SetStripErrorClass(false);
  if (CommError == 0 && !AnyFileSent) CommError = comm::kErrNoFileMatch;
  TimingStarted = false;
  TxState = ZSend::kFinished;
}

void ZmodemProtocol::TxFinished() {}

StepResult ZmodemProtocol::TransmitStep() {
  CommError = SavedError;
  if (SavedError != comm::kErrCancelled && TxState < ZSend::kAbandon && CheckUserAbort()) TxState = ZSend::kAbandon;
  if (ForceStatus || TimerExpired(StatusTimer)) {
    if (TimingStarted) TransferTicks = ElapsedTicks(TransferTimer);
    ShowStatus(false, false);
    StartTimer(StatusTimer, TxState == ZSend::kAwaitDrainBeforeEofReply ? 18 : StatusInterval);
    ForceStatus = false;
  }
  switch (TxState) {
    case ZSend::kAwaitInvitation:
    case ZSend::kAwaitPosition:
    case ZSend::kAwaitRoom:
    case ZSend::kAwaitAck:
    case ZSend::kAwaitEofReply:
    case ZSend::kAwaitFin:
      AwaitHeader(false);
      if (Header == HeaderResult::kCancelled) TxState = ZSend::kAbandon;
      break;
    default: break;
  }

  switch (TxState) {
    case ZSend::kStart: TxStart(); break;
    case ZSend::kAwaitInvitation: TxAwaitInvitation(); break;
    case ZSend::kNextFile: TxNextFile(); break;
    case ZSend::kOfferFile: TxOfferFile(); break;
    case ZSend::kAwaitPosition: TxAwaitPosition(); break;
    case ZSend::kStartData: TxStartData(); break;
    case ZSend::kReadNextBlock: TxReadNextBlock(); break;
    case ZSend::kAwaitRoom: TxAwaitRoom(); break;
    case ZSend::kSendEof: TxSendEof(); break;
    case ZSend::kAwaitAck: TxAwaitAck(); break;
    case ZSend::kAwaitDrainBeforeEofReply: TxAwaitDrainBeforeEofReply(); break;
    case ZSend::kAwaitEofReply: TxAwaitEofReply(); break;
    case ZSend::kSendFin: TxSendFin(); break;
    case ZSend::kAwaitFin: TxAwaitFin(); break;
    case ZSend::kAbandon: TxAbandon(); break;
    case ZSend::kFinish: TxFinish(); break;
    case ZSend::kFinished: TxFinished(); break;
  }

  StepResult r = kStepAgain;
  switch (TxState) {
    case ZSend::kAwaitInvitation:
    case ZSend::kAwaitPosition:
    case ZSend::kReadNextBlock:
    case ZSend::kAwaitRoom:
    case ZSend::kAwaitAck:
    case ZSend::kAwaitDrainBeforeEofReply:
    case ZSend::kAwaitEofReply:
    case ZSend::kAwaitFin: r = kStepWaiting; break;
    case ZSend::kFinished: r = kStepFinished; break;
    default: break;
  }
  if (Framing.HeaderState == 6) Framing.HeaderState = 0;
  SavedError = CommError;
  return r;
}

}  // namespace xfer
