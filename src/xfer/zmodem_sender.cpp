// The Zmodem sender: the invitation exchange, file offers, streamed data with repositioning
// and acknowledged windows, end of file and end of batch.
#include <algorithm>
#include <cstring>

#include "comm/path_routines.h"
#include "xfer/dos_path.h"
#include "xfer/zmodem_protocol.h"

namespace xfer {

using namespace zm;

namespace {
}  // namespace

void ZmodemProtocol::PrepareTransmit() {
  BeginTransmit();
  HeaderState = 0;
  ResetCounters();
  ShowFirstStatus();
  StartTimer(StatusTimer, StatusInterval);
  ForceStatus = false;
  TimingStarted = false;
  EngineState = kZsStart;
  AnyFileSent = false;
  SavedError = 0;
  CommError = 0;
}

void ZmodemProtocol::ProcessZrinit() {
  RxBufLen = static_cast<std::uint16_t>(RxHeader[0] | RxHeader[1] << 8);
  Crc32Allowed = (RxHeader[3] & kCanFc32) != 0;
  CheckType = Crc32Allowed ? 4 : 3;
  EscapeControls = (RxHeader[3] & kEscCtl) != 0;
}

void ZmodemProtocol::BuildFileInfo() {
  std::uint8_t* d = DataBuffer.get();
  std::fill_n(d, kDataBufferSize, 0);
  std::string name = JustFileName(PathName);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  std::string info = name;
  info += '\0';
  info += std::to_string(FileSize);
  if (FileDate != 0) {
    info += ' ';
    info += OctalString(DosToUnixTime(FileDate));
    info += '\0';
  }
  std::size_t n = std::min(info.size(), kDataBufferSize);
  std::memcpy(d, info.data(), n);
  DataCount = static_cast<std::uint16_t>(n);
  BytesRemaining = FileSize;
  BytesTransferred = 0;
}

void ZmodemProtocol::Reposition() {
  // A position beyond the end of the file is taken as the end: the receiver has it all.
  std::int64_t pos = std::min<std::int64_t>(HeaderPos(RxHeader), FileSize);
  FilePos = pos;
  BytesTransferred = static_cast<std::int32_t>(pos);
  BytesRemaining = FileSize - BytesTransferred;
  if (BlockLen > 256) BlockLen = static_cast<std::uint16_t>(BlockLen / 2);
  BlockReduced = true;
  GoodSinceReduced = 0;
  Port->FlushOutBuffer();
  EngineState = kZsStartData;
}

StepResult ZmodemProtocol::TransmitStep() {
  CommError = SavedError;
  if (SavedError != comm::kErrCancelled && EngineState < kZsAbandon && CheckUserAbort()) EngineState = kZsAbandon;
  if (ForceStatus || TimerExpired(StatusTimer)) {
    if (TimingStarted) TransferTicks = ElapsedTicks(TransferTimer);
    ShowStatus(false, false);
    StartTimer(StatusTimer, EngineState == kZsDrainBeforeEofReply ? 18 : StatusInterval);
    ForceStatus = false;
  }
  switch (EngineState) {
    case kZsWaitInvitation:
    case kZsWaitPosition:
    case kZsSendSubpacket:
    case kZsWaitAck:
    case kZsWaitEofReply:
    case kZsWaitFin:
      AwaitHeader();
      if (Header == HeaderResult::kCancelled) EngineState = kZsAbandon;
      break;
    default:
      break;
  }

  switch (EngineState) {
    case kZsStart:
      CanCount = 0;
      // A remote shell starts its receiver on "rz".
      std::fill(std::begin(AttnString), std::end(AttnString), 0);
      AttnString[0] = 'r';
      AttnString[1] = 'z';
      AttnString[2] = '\r';
      SendAttention();
      std::fill(std::begin(AttnString), std::end(AttnString), 0);
      SetTxPos(0);
      SendHexHeader(ZRQINIT);
      StartTimer(ReplyTimer, HandshakeWait);
      HeaderState = 0;
      EngineState = kZsWaitInvitation;
      break;

    case kZsWaitInvitation:
      if (HeaderArrived()) {
        switch (RxType) {
          case ZRINIT:
            ProcessZrinit();
            EngineState = kZsNextFile;
            break;
          case ZCHALLENGE:
            std::copy(std::begin(RxHeader), std::end(RxHeader), TxHeader);
            SendHexHeader(ZACK);
            break;
          case ZRQINIT:
            break;
          default:
            SendHexHeader(ZNAK);
            break;
        }
      } else if (HeaderFailed()) {
        ++BlockErrors;
        ++TotalErrors;
        if (BlockErrors > HandshakeRetry) {
          Port->GotError(comm::kErrZmodemRetries);
          EngineState = kZsAbandon;
        } else {
          SetTxPos(0);
          SendHexHeader(ZRQINIT);
          StartTimer(ReplyTimer, HandshakeWait);
        }
      }
      break;

    case kZsNextFile: {
      std::string name;
      if (!NextFile(name)) {
        EngineState = kZsSendFin;
        break;
      }
      AnyFileSent = true;
      PathName = comm::UpperCase(name).substr(0, 79);
      LogFileHook(*this, kLogSendStart);
      OpenForReading();
      if (CommError != 0) {
        std::uint16_t code = CommError;
        SendCancel();
        CommError = code;
        LogFileHook(*this, kLogSendFail);
        EngineState = kZsFinish;
        break;
      }
      StartTimer(TransferTimer, 0);
      TimingStarted = true;
      SetTxPos(0);
      TxHeader[2] = FileManagement;
      if (CrashRecovery) TxHeader[3] = kZcResume;
      BuildFileInfo();
      ForceStatus = true;
      BlockErrors = 0;
      BlockLen = 1024;
      BlockReduced = false;
      EngineState = kZsOfferFile;
      break;
    }

    case kZsOfferFile:
      SendBinaryHeader(ZFILE);
      FrameEnd = SubpacketEnd::kCrcW;
      BuildDataSubpacket(DataBuffer.get(), DataCount);
      SendDataSubpacket();
      BytesTransferred = 0;
      BytesRemaining = 0;
      StartTimer(ReplyTimer, HandshakeWait);
      HeaderState = 0;
      EngineState = kZsWaitPosition;
      break;

    case kZsWaitPosition:
      if (HeaderArrived()) {
        switch (RxType) {
          case ZRPOS: {
            std::int64_t pos = std::min<std::int64_t>(HeaderPos(RxHeader), FileSize);
            FilePos = pos;
            BytesTransferred = static_cast<std::int32_t>(pos);
            InitialFilePos = BytesTransferred;
            BytesRemaining = FileSize - BytesTransferred;
            EngineState = kZsStartData;
            break;
          }
          case ZSKIP:
            CommError = comm::kStatusFileSkipped;
            ShowStatus(false, false);
            CommError = 0;
            CloseReading();
            LogFileHook(*this, kLogSendSkipped);
            EngineState = kZsNextFile;
            break;
          case ZCRC: {
            UseCrc32 = Crc32Allowed;  // the check of this side's binary frames
            std::uint32_t c = FileCrc32(PathName, 0);
            if (CommError == 0) {
              SetTxPos(c);
              SendHexHeader(ZCRC);
            } else {
              EngineState = kZsAbandon;
            }
            break;
          }
          default:
            break;
        }
      } else if (HeaderFailed()) {
        ++BlockErrors;
        ++TotalErrors;
        if (BlockErrors > HandshakeRetry) {
          Port->GotError(comm::kErrTimeout);
          EngineState = kZsAbandon;
        } else {
          EngineState = kZsOfferFile;
        }
      }
      break;

    case kZsStartData:
      WindowBytes = 0;
      BlockErrors = 0;
      SetTxPos(static_cast<std::uint32_t>(FilePos));
      SendBinaryHeader(ZDATA);
      EngineState = kZsReadNextBlock;
      break;

    case kZsReadNextBlock: {
      if (BlockReduced && ++GoodSinceReduced > 4) {
        BlockReduced = false;
        BlockLen = std::max<std::uint16_t>(BlockLen, 1024);
      }
      DataCount = BlockLen;
      LastBlock = ReadBlock(DataBuffer.get(), DataCount);
      if (CommError != 0) {
        std::uint16_t code = CommError;
        SendCancel();
        CommError = code;
        EngineState = kZsAbandon;
        break;
      }
      if (RxBufLen != 0) WindowBytes += DataCount;
      if (LastBlock)
        FrameEnd = SubpacketEnd::kCrcE;
      else if (RxBufLen != 0 && WindowBytes >= RxBufLen)
        FrameEnd = SubpacketEnd::kCrcW;
      else
        FrameEnd = SubpacketEnd::kCrcG;
      BuildDataSubpacket(DataBuffer.get(), DataCount);
      StartTimer(ReplyTimer, TransferWait);
      BlockErrors = 0;
      EngineState = kZsSendSubpacket;
      break;
    }

    case kZsSendSubpacket:
      if (HeaderStillPending()) {
        if (Port->OutBuffFree() > EscapedLength + 30) {
          SendDataSubpacket();
          ForceStatus = true;
          if (LastBlock) {
            BlockErrors = 0;
            EngineState = kZsSendEof;
          } else if (FrameEnd == SubpacketEnd::kCrcW) {
            StartTimer(ReplyTimer, TransferWait);
            EngineState = kZsWaitAck;
          } else {
            EngineState = kZsReadNextBlock;
          }
        }
      } else if (HeaderArrived()) {
        switch (RxType) {
          case ZCAN:
          case ZABORT:
            Port->GotError(comm::kErrCancelled);
            EngineState = kZsAbandon;
            break;
          case ZRPOS:
            ++TotalErrors;
            Reposition();
            break;
          case ZACK:
          case ZSKIP:
          case ZRINIT:
            break;
          default:
            SendBinaryHeader(ZNAK);
            break;
        }
      } else if (Header == HeaderResult::kBadCheck) {
        SendBinaryHeader(ZNAK);
      } else if (ReplyTimedOut) {
        Port->GotError(comm::kErrBufferFull);
        EngineState = kZsAbandon;
      }
      break;

    case kZsSendEof:
      SetTxPos(static_cast<std::uint32_t>(FilePos));
      SendBinaryHeader(ZEOF);
      StartTimer(ReplyTimer, TransferWait);
      StartTimer(StatusTimer, 18);
      EngineState = kZsDrainBeforeEofReply;
      break;

    case kZsDrainBeforeEofReply:
      if (Port->OutBuffUsed() <= 1) {
        HeaderState = 0;
        StartTimer(ReplyTimer, FinWait);
        EngineState = kZsWaitEofReply;
      } else if (TimerExpired(ReplyTimer)) {
        CommError = comm::kErrTimeout;
        EngineState = kZsAbandon;
      }
      break;

    case kZsWaitAck:
      if (HeaderArrived()) {
        switch (RxType) {
          case ZACK:
            EngineState = kZsStartData;
            break;
          case ZCAN:
          case ZABORT:
            Port->GotError(comm::kErrCancelled);
            EngineState = kZsAbandon;
            break;
          case ZRPOS:
            ++TotalErrors;
            Reposition();
            break;
          default:
            SendBinaryHeader(ZNAK);
            break;
        }
      } else if (HeaderFailed()) {
        if (++TotalErrors > 20)
          EngineState = kZsAbandon;
        else
          EngineState = kZsStartData;
      }
      break;

    case kZsWaitEofReply:
      if (HeaderArrived()) {
        switch (RxType) {
          case ZSKIP:
          case ZRINIT:
            CloseReading();
            CommError = 0;
            LogFileHook(*this, kLogSendOk);
            EngineState = kZsNextFile;
            break;
          case ZCAN:
          case ZABORT:
            Port->GotError(comm::kErrCancelled);
            EngineState = kZsAbandon;
            break;
          case ZRPOS:
            Reposition();
            break;
          case ZACK:
            break;
          default:
            SendBinaryHeader(ZNAK);
            break;
        }
      } else if (HeaderFailed()) {
        ++BlockErrors;
        ++TotalErrors;
        if (BlockErrors > 20)
          EngineState = kZsAbandon;
        else
          EngineState = kZsSendEof;
      }
      break;

    case kZsSendFin:
      SetTxPos(static_cast<std::uint32_t>(FilePos));
      SendHexHeader(ZFIN);
      StartTimer(ReplyTimer, FinWait);
      BlockErrors = 0;
      HeaderState = 0;
      EngineState = kZsWaitFin;
      break;

    case kZsWaitFin:
      if (HeaderIs(ZFIN)) {
        Port->PutChar('O');
        Port->PutChar('O');
        Port->DrainTx(18);
        CommError = 0;
        EngineState = kZsFinish;
      } else if (!HeaderStillPending()) {
        CommError = 0;
        EngineState = kZsFinish;
      }
      break;

    case kZsAbandon:
      if (FileOpen) {
        CloseReading();
        LogFileHook(*this, kLogSendFail);
      }
      Port->FlushOutBuffer();
      EngineState = kZsFinish;
      break;

    case kZsFinish:
      ShowLastStatus();
      Port->FlushInBuffer();
      Port->SetStripErrorClass(false);
      if (CommError == 0 && !AnyFileSent) CommError = comm::kErrNoFileMatch;
      TimingStarted = false;
      EngineState = kZsFinished;
      break;

    default:
      break;
  }

  StepResult r = kStepAgain;
  switch (EngineState) {
    case kZsWaitInvitation:
    case kZsWaitPosition:
    case kZsReadNextBlock:
    case kZsSendSubpacket:
    case kZsWaitAck:
    case kZsDrainBeforeEofReply:
    case kZsWaitEofReply:
    case kZsWaitFin:
      r = kStepWaiting;
      break;
    case kZsFinished:
      r = kStepFinished;
      break;
    default:
      break;
  }
  if (HeaderState == 6) HeaderState = 0;
  SavedError = CommError;
  return r;
}

}  // namespace xfer
