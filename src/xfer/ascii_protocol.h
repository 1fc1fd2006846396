// Plain-text sending: the file goes to the line byte for byte in 60-byte slices, each
// handed over only when the send buffer has room for all of it; no blocks, checks or
// replies, no translation of line ends or ^Z. The engine can also capture received text
// into a file (ending at a ^Z, on Esc, or when a slice does not fill within 20 s).
#pragma once

#include <cstdint>
#include <memory>

#include "xfer/protocol.h"

namespace xfer {

// What the sender waits for (kAwait...) or does next.
enum class AsciiSend : std::uint8_t {
  kOpen,
  kReadSlice,
  kAwaitRoom,  // room in the send buffer for a whole slice
  kSendSlice,
  kAwaitDrain,  // the last slice out of the send buffer
  kFinish,
  kFinished,
};

// What the receiver waits for (kAwait...) or does next.
enum class AsciiReceive : std::uint8_t {
  kOpenFile,
  kAwaitSlice,  // a full slice, or the slice time-out
  kWriteSlice,
  kFinish,
  kFinished,
};

class AsciiProtocol : public Protocol {
 public:
  explicit AsciiProtocol(TransferPort& port);
  ~AsciiProtocol() override;
  static std::unique_ptr<AsciiProtocol> Create(TransferPort& port);

  void PrepareTransmit() override;
  StepResult TransmitStep() override;
  void PrepareReceive() override;
  StepResult ReceiveStep() override;
  // There is no cancel sequence.
  void SendCancel() override {}
  void ReceiveBlock(std::uint8_t* block, std::uint16_t& size, char& reply) override;

  // --- fields ---
  std::uint16_t CharDelay = 0;
  std::uint16_t LineDelay = 0;
  std::uint16_t RxTimeout = 364;
  std::uint8_t EolChar = 0x0D;
  bool EofSeen = false;
  bool FirstCharPending = false;
  std::uint16_t MaxDelays = 30;
  std::uint16_t SendIndex = 1;
  std::uint16_t SliceCount = 0;
  AsciiSend TxState = AsciiSend::kOpen;
  AsciiReceive RxState = AsciiReceive::kOpenFile;
  std::unique_ptr<std::uint8_t[]> SliceBuffer;
  bool LastSlice = false;
  TickTimer AsciiTimer;
  std::uint16_t SliceFill = 0;

 private:
  // Sends the rest of the slice; false when a pause limit stopped it early.
  bool SendCharacters();
  void PeriodicStatus();
  void TxOpen();
  void TxReadSlice();
  void TxAwaitRoom();
  void TxSendSlice();
  void TxAwaitDrain();
  void TxFinish();
  void RxOpenFile();
  void RxAwaitSlice();
  void RxWriteSlice();
  void RxFinish();
  // The transfer's code, handed to the port when the engine ends (9908: ended as it should).
  std::uint16_t result_ = 0;
  bool end_after_write_ = false;
};

}  // namespace xfer
