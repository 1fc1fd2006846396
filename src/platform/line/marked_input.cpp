/*
 * Turns PARMRK-marked bytes back into characters and a parallel array of error bits in one pass;
 * it keeps no state between calls, so the caller must present unused bytes again ahead of the next
 * ones.
 */
#include "platform/line/marked_input.h"

#include "platform/line/line_backend.h"

namespace platform {

std::size_t DecodeMarkedInput(const std::uint8_t* in, std::size_t n, bool parity_on, bool final, std::uint8_t* out,
                              std::uint8_t* errors, std::size_t max, std::size_t& produced) {
  std::size_t used = 0;
  produced = 0;
  while (used < n && produced < max) {
    std::uint8_t byte = in[used];
    std::uint8_t error = 0;
    std::size_t take = 1;
    if (byte == 0xFF) {
      // With 41h FFh as input and final false, the 41h is delivered and 1 is returned, so the FFh
      // waits for its partner.
      if (used + 1 >= n) {
        if (!final) break;
      } else if (in[used + 1] == 0xFF) {
        take = 2;
      } else if (in[used + 1] == 0x00) {
        if (used + 2 >= n) {
          if (!final) break;
          take = 2;  // cut off for good: keep what there is as data
        } else {
          byte = in[used + 2];
          error = byte == 0 ? kBreakReceived : parity_on ? kParityError : kFramingError;
          take = 3;
        }
      }
    }
    out[produced] = byte;
    errors[produced] = error;
    ++produced;
    used += take;
  }
  return used;
}

}  // namespace platform
