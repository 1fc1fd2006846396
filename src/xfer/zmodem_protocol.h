// The Zmodem engine: framing shared by both directions (block checks, escaping, hex and
// binary headers, data subpackets, resumable readers that take one received character at
// a time), the receiver's step machine with its file management, and the sender's step
// machine with adaptive subpacket size, windows and file CRC answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xfer/protocol.h"
#include "xfer/trailing_text.h"

namespace xfer {

namespace zm {
// Framing characters.
inline constexpr std::uint8_t kZpad = '*';
inline constexpr std::uint8_t kZdle = 0x18;
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kZbin = 'A';
inline constexpr std::uint8_t kZhex = 'B';
inline constexpr std::uint8_t kZbin32 = 'C';
inline constexpr std::uint8_t kXon = 0x11;
inline constexpr std::uint8_t kXoff = 0x13;
// Frame ends of data subpackets.
inline constexpr std::uint8_t kZcrcE = 'h';
inline constexpr std::uint8_t kZcrcG = 'i';
inline constexpr std::uint8_t kZcrcQ = 'j';
inline constexpr std::uint8_t kZcrcW = 'k';
// Frame types.
enum FrameType : std::uint8_t {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZSINIT = 2,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZNAK = 6,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11,
  ZFERR = 12,
  ZCRC = 13,
  ZCHALLENGE = 14,
  ZCOMPL = 15,
  ZCAN = 16,
  ZFREECNT = 17,
  ZCOMMAND = 18,
  ZSTDERR = 19,
};
// ZRINIT capability bits (ZF0).
inline constexpr std::uint8_t kCanFc32 = 0x20;
inline constexpr std::uint8_t kEscCtl = 0x40;
// ZFILE management (ZF1) and conversion (ZF0) values.
inline constexpr std::uint8_t kZmSkipIfAbsent = 0x80;
inline constexpr std::uint8_t kZmNew = 5;
inline constexpr std::uint8_t kZcResume = 3;
}  // namespace zm

// How a data subpacket ends (the value is the character after its ZDLE).
enum class SubpacketEnd : std::uint8_t { kCrcE = zm::kZcrcE, kCrcG = zm::kZcrcG, kCrcQ = zm::kZcrcQ, kCrcW = zm::kZcrcW };
// What the header search has come to.
// kFlooded: kJunkLimit bytes came without a header (reported as a time-out).
enum class HeaderResult : std::uint8_t { kPending, kReceived, kBadCheck, kCancelled, kFlooded };
// What the subpacket reader has come to; kEnded leaves the end in ReceivedEnd.
enum class SubpacketResult : std::uint8_t { kPending, kEnded, kBadCheck, kTooLong, kCancelled };

// Sender states.
enum ZSendState : std::uint8_t {
  kZsStart = 0,
  kZsWaitInvitation = 1,
  kZsNextFile = 2,
  kZsOfferFile = 3,
  kZsWaitPosition = 4,
  kZsStartData = 5,
  kZsReadNextBlock = 6,
  kZsSendSubpacket = 7,
  kZsSendEof = 8,
  kZsWaitAck = 9,
  kZsDrainBeforeEofReply = 10,
  kZsWaitEofReply = 11,
  kZsSendFin = 12,
  kZsWaitFin = 13,
  kZsAbandon = 14,
  kZsFinish = 15,
  kZsFinished = 16,
};

// Receiver states.
enum ZReceiveState : std::uint8_t {
  kZrInvite = 17,
  kZrInviteDelay = 18,
  kZrWaitFileHeader = 19,
  kZrReadFileInfo = 20,
  kZrTakeAttention = 21,
  kZrReadSinitData = 22,
  kZrSendPosition = 23,
  kZrOpenFile = 24,
  kZrWaitData = 25,
  kZrReadData = 26,
  kZrWaitEof = 28,
  kZrCheckEof = 29,
  kZrSendFin = 30,
  kZrWaitOverAndOut = 31,
  kZrAbandon = 32,
  kZrDrainOutput = 33,
  kZrFinish = 34,
  kZrFinished = 35,
};

class ZmodemProtocol : public Protocol {
 public:
  static constexpr std::uint16_t kMinTxBuffer = 2048 + 30;
  static constexpr std::size_t kDataBufferSize = 1024;
  static constexpr std::size_t kEscapedBufferSize = 2048;

  // nullptr with CommError set (19936: transmit buffer too small; 8: no memory).
  static std::unique_ptr<ZmodemProtocol> Make(TransferPort& port);
  ~ZmodemProtocol() override;

  void SetCrashRecovery(bool on) { CrashRecovery = on; }
  // The receive starts on the sender's ZRQINIT (the terminal saw it): the first invitation
  // goes out at once.
  void SetSenderWaiting(bool on) { StartsWithSenderWaiting = on; }

  // --- virtual operations ---
  void PrepareTransmit() override;
  StepResult TransmitStep() override;
  void PrepareReceive() override;
  StepResult ReceiveStep() override;
  void UpdateBlockCheck(std::uint8_t byte) override;
  void SendBlockCheck() override;
  bool VerifyBlockCheck() override;
  void SendCancel() override;
  void OpenForWriting() override;
  void CloseWriting() override;
  void Cancel() override;
  virtual void BuildFileInfo();

  // --- framing ---
  void SendHexHeader(std::uint8_t type);
  void SendBinaryHeader(std::uint8_t type);
  void SendEscaped(std::uint8_t c);
  // The one or two characters that carry c.
  std::string EscapeToText(std::uint8_t c);
  void BuildDataSubpacket(const std::uint8_t* data, std::size_t n);
  void SendDataSubpacket();
  // The header search over at most kScanPerStep bytes, resumed where the last call
  // stopped. A bad check, a cancel and a flood are also reported through the port.
  HeaderResult CheckForHeader();
  // The subpacket reader, resumed where the last call stopped (DataCount = DataState = 0
  // starts a new one). Errors are also reported through the port.
  SubpacketResult ReadDataSubpacket();
  void SendAttention();
  // A ZSINIT attention string is kept only when it holds nothing but break (DDh), pause
  // (DEh) and control characters up to its first zero: anything else would be text the
  // sender makes this side write to its own modem (a hang-up and a dial command).
  static bool IsSafeAttention(const std::uint8_t* s, std::size_t n);
  // Takes the ZFILE subpacket in DataBuffer (name, size, date).
  void ParseFileInfo();
  void ProcessZrinit();

  // The position carried by a header's four bytes (byte 0 least significant).
  static std::uint32_t HeaderPos(const std::uint8_t* h) {
    return std::uint32_t{h[0]} | std::uint32_t{h[1]} << 8 | std::uint32_t{h[2]} << 16 | std::uint32_t{h[3]} << 24;
  }
  void SetTxPos(std::uint32_t pos);

  // Offered names that would overwrite one of the program's own files.
  static bool IsOwnFileName(std::string_view name);
  // A received name made safe to create inside the download directory.
  static std::string SafeReceivedName(std::string_view offered);

  // --- fields ---
  bool UseCrc32 = true;
  bool Crc32Allowed = true;
  std::uint32_t RxPos = 0;
  std::uint8_t AttnString[32] = {};
  // Bytes the header search has taken since the last header or the last restarted wait.
  std::uint32_t HeaderJunk = 0;
  std::uint8_t FileConversion = 0;
  std::uint8_t FileManagement = zm::kZmNew;
  bool CrashRecovery = false;
  bool StartsWithSenderWaiting = false;
  // The sender has just shown that it waits for the invitation (its ZRQINIT, or the ZEOF
  // of the file before): the pause before ZRINIT is skipped.
  bool SenderWaiting = false;
  std::uint16_t FinWait = 364;
  std::uint8_t FinRetries = 3;
  // After the receiver has sent the cancel sequence, the sender's data already on its way
  // keeps coming until the sender has read it; those bytes are discarded until the line has
  // been quiet this long, but no longer than the second limit, so that the terminal does
  // not show them.
  bool CancelSent = false;
  std::uint16_t CancelQuietTicks = 9;     // half a second
  std::uint16_t CancelDiscardTicks = 182; // ten seconds
  TickTimer CancelQuietTimer;
  TickTimer CancelDiscardTimer;
  // The text that ended the discarded stream (the BBS's next lines), for the terminal.
  TrailingText TextAfterCancel;
  bool EscapeControls = false;
  bool BlockReduced = false;
  std::uint16_t GoodSinceReduced = 0;
  std::uint8_t EngineState = 0;
  std::uint8_t HeaderState = 0;
  HeaderResult Header = HeaderResult::kPending;  // of this step's header wait
  bool ReplyTimedOut = false;
  TickTimer ReplyTimer;
  std::uint16_t EscapedLength = 0;
  bool LastBlock = false;
  SubpacketEnd FrameEnd = SubpacketEnd::kCrcW;  // of the subpacket being sent
  SubpacketEnd ReceivedEnd = SubpacketEnd::kCrcW;
  std::uint8_t HexByte = 0;
  bool HexPending = false;
  bool EscapePending = false;
  std::uint8_t ReplyType = zm::ZRINIT;
  std::uint8_t HexIndex = 0;
  std::uint8_t BinIndex = 0;
  std::uint8_t DataState = 0;
  bool AnyFileSent = false;
  std::uint8_t CanCount = 0;
  std::uint16_t SavedError = 0;
  std::uint8_t CrcIndex = 0;
  std::uint8_t OCount = 0;
  bool FirstRpos = false;
  std::uint32_t WindowBytes = 0;
  bool TimingStarted = false;
  std::unique_ptr<std::uint8_t[]> DataBuffer;
  std::uint16_t DataCount = 0;
  std::unique_ptr<std::uint8_t[]> EscapedBuffer;
  std::uint8_t RxHeader[4] = {};
  std::uint8_t RxType = 0;
  std::uint8_t TxHeader[4] = {};
  std::uint16_t RxBufLen = 0;
  std::uint8_t LastSent = 0;
  // The block check of the prepared subpacket, kept apart so that a header sent before
  // the subpacket goes out cannot disturb it.
  std::uint32_t SubpacketCheck = 0;
  bool SubpacketCrc32 = true;
  // After a hex header: 1 its carriage return, 2 its line feed may still come before the
  // data of a subpacket; the first other character is kept for the subpacket reader.
  std::uint8_t HexTail = 0;
  bool HeaderWasHex = false;
  bool HaveFirstChar = false;
  std::uint8_t FirstChar = 0;

 protected:
  explicit ZmodemProtocol(TransferPort& port);

 private:
  // What one call of the escaped-byte reader took off the line.
  enum class Escaped : std::uint8_t { kData, kFrameEnd, kIgnored, kIncomplete, kCancelled };
  // False at the fifth CAN in a row (the cancel is reported).
  bool CountCan(std::uint8_t c);
  // One byte of a header's lead-in: kIgnored for a flow control character.
  Escaped ReadHeaderByte(std::uint8_t& c);
  Escaped ReadEscapedByte(std::uint8_t& c);
  std::uint8_t ReadHexDigit(bool& cancelled);
  bool ReadHexByte(std::uint8_t& b, bool& cancelled);
  HeaderResult ReadHexHeader();
  HeaderResult ReadBinaryHeader(bool crc32);
  // One byte of a header: kReceived once its check has been verified.
  HeaderResult TakeHeaderByte(std::uint8_t b, std::uint8_t& index, std::uint8_t check_end);
  void PutEscapedInto(std::uint8_t c, std::uint8_t* out, std::size_t& n);
  // False when the write failed (the cancel has been sent and its code kept).
  bool StoreReceivedData();
  void RestartWait() {
    StartTimer(ReplyTimer, HandshakeWait);
    HeaderJunk = 0;
  }
  // Counts an unexpected header during a file: true when the limit (20) is passed and the
  // transfer has been cancelled with 9920.
  bool CountUnexpected();
  // The header wait of a step: what the search found, or that the reply timer ran out.
  void AwaitHeader();
  bool HeaderArrived() const { return Header == HeaderResult::kReceived; }
  bool HeaderIs(std::uint8_t type) const { return HeaderArrived() && RxType == type; }
  bool HeaderStillPending() const { return Header == HeaderResult::kPending && !ReplyTimedOut; }
  bool HeaderFailed() const { return Header == HeaderResult::kBadCheck || ReplyTimedOut; }
  void Reposition();
  void FinishReceivedFile();
  // Takes waiting bytes off the line after a cancel; true while that goes on.
  bool DiscardInFlight();
  bool DestIsProgramDir() const;
  bool stopped_ = false;  // receiver: a fatal error already sent the cancel sequence
};

}  // namespace xfer
