// The console on the host terminal: input decoding into the type-ahead queue.
#include <vector>

#include "platform/console.h"
#include "platform/console_state.h"
#include "platform/host_clock.h"
#include "platform/key_decoder.h"

namespace platform::console {
namespace detail {
namespace {

// One decoder serves both FeedHostInput and PumpInput, so a sequence split over two reads is
// joined, and its unfinished start can still time out.
KeyDecoder& Decoder() {
  static KeyDecoder d;
  return d;
}

void Deliver(const std::vector<KeyEvent>& events) {
  for (const auto& e : events) {
    if (e.kind == KeyEvent::kKey)
      QueueKey(e.ch, e.scan);
    else
      MouseReport(e.column, e.row, e.button, e.press, e.motion);
  }
}

}  // namespace

// Call this regularly: when no more bytes arrive, a lone Esc leaves the decoder only through Tick.
void PumpInput() {
  if (!Decoder().Waiting()) return;
  std::vector<KeyEvent> events;
  Decoder().Tick(HostClock::MonotonicMs(), events);
  Deliver(events);
}

void ResetInput() { Decoder().Reset(); }

}  // namespace detail

// Both entry points take time from the same monotonic clock, as the decoder's timeout compares
// their values.
void FeedHostInput(std::string_view bytes) {
  std::vector<KeyEvent> events;
  detail::Decoder().Feed(bytes, HostClock::MonotonicMs(), events);
  detail::Deliver(events);
}

bool Start() { return false; }
void Stop() {}
bool Started() { return false; }
void Flush() {}
void Suspend() {}
void Resume() {}
void DoorwayWrite(std::string_view) {}

}  // namespace platform::console
