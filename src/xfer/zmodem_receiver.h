// The Zmodem receiver: invitation, file offers and their management options, data, end of
// file and end of batch. It works on the engine's transfer state and framing, which the
// sender shares, and owns only what receiving needs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "comm/tick_timer.h"
#include "xfer/partial_record.h"
#include "xfer/protocol.h"
#include "xfer/zmodem_header_table.h"

namespace xfer {

class ZmodemProtocol;
class ZmodemFraming;

// What the receiver waits for (kAwait...) or does next.
enum class ZReceive : std::uint8_t {
  kInvite,
  kAwaitInvitationPause,
  kAwaitOffer,      // ZFILE, ZSINIT, ZFIN, ...
  kAwaitFileInfo,   // the ZFILE subpacket
  kAwaitAttention,  // the ZSINIT subpacket
  kTakeAttention,
  kAskPosition,  // ZRPOS
  kOpenFile,
  kAwaitDataHeader,  // ZDATA or ZEOF
  kAwaitData,        // data subpackets
  kAwaitEof,         // ZEOF after a ZCRCE
  kCheckEof,
  kSendFin,
  kAwaitOverAndOut,
  kAbandon,
  kAwaitDrain,  // the cancel on its way, the sender's stream in flight taken off
  kFinish,
  kFinished,
};

class ZmodemReceiver {
 public:
  explicit ZmodemReceiver(ZmodemProtocol& engine);
  ZmodemReceiver(const ZmodemReceiver&) = delete;
  ZmodemReceiver& operator=(const ZmodemReceiver&) = delete;

  void Prepare();
  StepResult Step();
  std::uint16_t OpenForWriting();
  // A code when the last buffered bytes could not be written.
  std::uint16_t CloseWriting();

  // The receive starts on the sender's ZRQINIT (the terminal saw it).
  void SetSenderWaiting(bool on) { starts_with_sender_waiting_ = on; }
  void SetPartialRecord(std::string path) { partials_ = PartialRecord(std::move(path)); }

 private:
  // False when the write failed (the cancel has been sent and its code kept).
  bool StoreReceivedData();
  // Counts an unexpected header during a file: true when the limit (20) is passed and the
  // transfer has been cancelled with 9920.
  bool CountUnexpected();
  // An unexpected header during a file, counted: the attention string and a ZRPOS.
  void UnexpectedDuringFile();
  // A failed header during a file: counted; past HandshakeRetry the file ends (9934).
  void FailedHeaderDuringFile();
  // Counts a failed try at a file's data: the attention string and a ZRPOS, until the
  // failures since data were last stored reach their limit; then false, the file ending
  // with `code`.
  bool DataRetryLeft(std::uint16_t code);
  // Counts a failed try before a file: false when HandshakeRetry is used up (19934).
  bool RetryLeft();
  // A subpacket follows the header just taken.
  void ExpectSubpacket();
  // What a state that waits for a header does with one (its rows say which).
  enum class OnHeader : std::uint8_t;
  using Row = zm::HeaderRow<OnHeader, ZReceive>;
  // The row for this step's header wait: its next state, then its action (which may
  // choose another). False while the wait goes on.
  bool TakeHeader(std::span<const Row> rows);
  void Act(OnHeader action);
  // The ZFILE or ZSINIT subpacket; `then` follows it.
  void AwaitOfferSubpacket(ZReceive then);
  void FinishReceivedFile();
  // Takes waiting bytes off the line after a cancel; true while that goes on.
  bool DiscardInFlight();
  // Continues the interrupted download of this offer when the record lists it and its
  // file is as it was left; false (nothing opened) otherwise.
  bool ResumeListedPartial();
  // Notes the file just closed as an interrupted download.
  void RecordPartial();

  // This step's header wait; five CANs end the receive.
  void AwaitHeader(bool bytes_can_time_out);
  // During a file: a header or subpacket that began and then fell silent for
  // kCutFrameWait is taken as damaged (counted, and a ZRPOS), without the minute's wait.
  void AnswerCutFrame();

  // The states, one function each.
  void Invite();
  void AwaitInvitationPause();
  void AwaitOffer();
  void AwaitFileInfo();
  void AwaitAttention();
  void TakeAttention();
  void AskPosition();
  void OpenFile();
  void AwaitDataHeader();
  void AwaitData();
  void AwaitEof();
  void CheckEof();
  void SendFin();
  void AwaitOverAndOut();
  void Abandon();
  void AwaitDrain();
  void Finish();

  ZmodemProtocol& engine_;
  ZmodemFraming& framing_;
  ZReceive state_ = ZReceive::kInvite;
  // The code that ends the receive (0: none yet), handed to the port when it finishes.
  std::uint16_t code_ = 0;
  // The invitation's header type: ZRINIT, or ZSKIP for an offer refused.
  std::uint8_t reply_type_ = 0;
  bool starts_with_sender_waiting_ = false;
  // The sender has just shown that it waits for the invitation (its ZRQINIT, or the ZEOF
  // of the file before): the pause before ZRINIT is skipped.
  bool sender_waiting_ = false;
  // The pause's read came to a header (or a failed one) that the offer state takes.
  bool pause_held_header_ = false;
  std::uint8_t file_conversion_ = 0;
  PartialRecord partials_;
  // The offered name of the file being received (PathName may be a '$' variant of it).
  std::string offered_name_;
  bool first_rpos_ = false;
  std::uint16_t data_failures_ = 0;  // since data were last stored
  std::uint8_t o_count_ = 0;         // of the sender's "OO"
  std::uint8_t fin_retries_ = 3;
  // The wait for the sender's "OO" ended on its "OO" or on the BBS's text: what follows
  // stays on the line for the terminal.
  bool text_follows_fin_ = false;
  // After the cancel, the sender's data already on its way keeps coming until the sender
  // has read it; those bytes are discarded until the line has been quiet this long, but no
  // longer than the second limit, so that the terminal does not show them.
  Protocol::DiscardTimes cancel_discard_;
  bool esc_released_ = false;
  comm::TickTimer cancel_quiet_timer_;
  comm::TickTimer cancel_discard_timer_;
  // Restarted by every byte during a file's data.
  comm::TickTimer quiet_timer_;
};

}  // namespace xfer
