// The Zmodem sender: the invitation exchange, file offers, streamed data with repositioning
// and acknowledged windows, end of file and end of batch. It works on the engine's transfer
// state and framing, which the receiver shares, and owns only what sending needs.
#pragma once

#include <cstdint>
#include <span>

#include "xfer/protocol.h"
#include "xfer/zmodem_header_table.h"

namespace xfer {

class ZmodemProtocol;
class ZmodemFraming;

// What the sender waits for (kAwait...) or does next.
enum class ZSend : std::uint8_t {
  kStart,
  kAwaitInvitation,  // ZRINIT
  kNextFile,
  kOfferFile,
  kAwaitPosition,  // ZRPOS, ZSKIP or ZCRC after the offer
  kStartData,
  kReadNextBlock,
  kAwaitRoom,  // room for the subpacket, while watching for headers
  kSendEof,
  kAwaitAck,                  // ZACK of a window
  kAwaitDrainBeforeEofReply,  // the ZEOF out of the transmit buffer
  kAwaitEofReply,             // ZRINIT or ZSKIP after ZEOF
  kSendFin,
  kAwaitFin,  // the receiver's ZFIN
  kAbandon,
  kFinish,
  kFinished,
};

class ZmodemSender {
 public:
  explicit ZmodemSender(ZmodemProtocol& engine);
  ZmodemSender(const ZmodemSender&) = delete;
  ZmodemSender& operator=(const ZmodemSender&) = delete;

  void Prepare();
  StepResult Step();

 private:
  // Takes the receiver's capabilities from its ZRINIT.
  void ProcessZrinit();
  // What a state that waits for a header does with one (its rows say which).
  enum class OnHeader : std::uint8_t;
  using Row = zm::HeaderRow<OnHeader, ZSend>;
  // The row for this step's header wait: its next state, then its action (which may
  // abandon the transfer). False while the wait goes on.
  bool TakeHeader(std::span<const Row> rows);
  void Act(OnHeader action);
  // Counts a failed header: false, with the transfer abandoned with `code`, once more than
  // `limit` have failed.
  bool TryLeft(std::uint16_t limit, std::uint16_t code);
  // A new position from the receiver: the data go on from there in smaller subpackets.
  void Reposition();

  // The states, one function each.
  void Start();
  void AwaitInvitation();
  void NextFile();
  void OfferFile();
  void AwaitPosition();
  void StartData();
  void ReadNextBlock();
  void AwaitRoom();
  void SendEof();
  void AwaitAck();
  void AwaitDrainBeforeEofReply();
  void AwaitEofReply();
  void SendFin();
  void AwaitFin();
  void Abandon();
  void Finish();

  ZmodemProtocol& engine_;
  ZmodemFraming& framing_;
  ZSend state_ = ZSend::kStart;
  // The code that ends the send (0: none yet), handed to the port when it finishes.
  std::uint16_t code_ = 0;
  // The receiver's buffer (its ZRINIT): with a size, the data go in windows of that many
  // bytes, each acknowledged; 0 streams.
  std::uint16_t rx_buf_len_ = 0;
  std::uint32_t window_bytes_ = 0;  // sent in this window
  // The subpacket size was halved by a new position; after a few good subpackets it grows
  // back to 1024.
  bool block_reduced_ = false;
  std::uint16_t good_since_reduced_ = 0;
  bool last_block_ = false;  // the subpacket prepared ends the file
  bool any_file_sent_ = false;
  bool timing_started_ = false;  // the transfer timer runs for the progress window
};

}  // namespace xfer
