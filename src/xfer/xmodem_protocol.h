// Xmodem: one file per transfer in numbered blocks of 128 or 1024 bytes, protected by an
// 8-bit checksum or CRC-16, acknowledged block by block, or streamed without replies (the
// G variant). The sender and the receiver are polled state machines; the Ymodem engine
// derives from this one and drives both of them file by file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "xfer/protocol.h"
#include "xfer/trailing_text.h"

namespace xfer {

inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kBs = 0x08;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kCan = 0x18;

// Room for a 1024-byte block after its start character: number, complement, data, CRC.
inline constexpr std::size_t kXmodemBufferSize = 1029;

class XmodemProtocol : public Protocol {
 public:
  enum class XStates : std::uint8_t {
    // sender
    Open,
    Handshake,
    ReadBlock,
    WaitRoom,
    SendBlock,
    Drain,
    BlockReply,
    LastDrain,
    FirstEot,
    Eot,
    EotReply,
    Finish,
    Done,
    // receiver
    OpenReceive,
    HandshakeReceive,
    WaitBlock,
    Collect,
    CheckBlock,
    Refused,
    FinishReceive,
    DoneReceive,
  };

  XmodemProtocol(TransferPort& port, bool use_1k, bool streaming, std::uint16_t options = 0);
  ~XmodemProtocol() override;

  // The engine, or nullptr when its buffers cannot be had (code 8 reported).
  static std::unique_ptr<XmodemProtocol> Create(TransferPort& port, bool use_1k, bool streaming,
                                                std::uint16_t options = 0);

  void PrepareTransmit() override;
  StepResult TransmitStep() override;
  void PrepareReceive() override;
  StepResult ReceiveStep() override;
  void UpdateBlockCheck(std::uint8_t byte) override;
  void SendBlockCheck() override;
  bool VerifyBlockCheck() override;
  void SendCancel() override;
  std::uint8_t FirstBlockNumber() override;
  char HandshakeChar() override;
  bool ProcessHandshake() override;
  bool ProcessBlockReply() override;
  void TransmitBlock(std::uint8_t* block, std::uint16_t size, std::uint8_t block_type) override;
  void TransmitEot(bool first) override;
  void SendReply(char c) override;
  void ReceiveBlock(std::uint8_t* block, std::uint16_t& size, char& reply) override;

  // --- fields ---
  std::uint8_t StartChar = kSoh;
  bool Use1K = false;
  std::uint8_t BlockWait = 91;
  std::uint8_t MaxBlockErrors = 5;
  std::uint8_t FirstBlockNum = 1;
  bool GMode = false;
  bool FirstBlockPending = false;
  std::uint16_t EotWait = 182;
  char ReplyChar = 0;
  std::uint8_t EotNaks = 0;
  std::uint8_t EotCount = 0;
  std::uint8_t CanCount = 0;
  TickTimer ReplyTimer;
  bool LastBlockRead = false;
  std::unique_ptr<std::uint8_t[]> DataBuffer;
  std::uint16_t BlockOffset = 1;
  std::uint16_t Collected = 0;
  std::uint8_t RxOverhead = 4;
  std::uint16_t BlockBytes = 0;
  XStates XState = XStates::Open;
  // The BBS's next lines, for the terminal: the text that ended the data dropped after a
  // cancel, or that came while a further header was awaited.
  TrailingText TextBehindData;
  // Received bytes since the last start character that were none.
  std::uint32_t JunkBytes = 0;

 protected:
  // The two state machines as plain operations: the Ymodem engine calls them directly.
  StepResult XmodemTransmitStep();
  StepResult XmodemReceiveStep();
  void XmodemPrepareReceive();
  // Starts the next wait for the receiver's start character; false once the tries ran out
  // (2923 reported).
  bool NextHandshakeTry();
  // Counts a receiver error; true when the block's errors are exceeded (2923 reported).
  bool CountReceiveError();
  // Reads received bytes up to a start character: SOH, STX, EOT or CAN, or 0 for none
  // among the next kScanPerStep; JunkBytes counts the others since the last start.
  std::uint8_t ScanForStartChar();
  // Stores the waiting bytes of the block being collected into `buffer`; true when
  // the block is complete.
  bool CollectBytes(std::uint8_t* buffer, bool restart_timer);
  void SetBlockSize(bool use_1k);
  void PeriodicStatus();
  // The line speed the time-outs divide by: never 0.
  std::uint16_t SafeCharsPerSec() const;

 private:
  bool EotReplyReading();
  void CountBlockError() {
    ++BlockErrors;
    ++TotalErrors;
  }
  void DeliveredBlock();
};

}  // namespace xfer
