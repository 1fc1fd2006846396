// What a Zmodem state that waits for a header does with each one it can get, as a table
// of {header type, action, next state} rows searched in order: the table shows at a glance
// what the state accepts. Pseudo types stand for a wait that ended without a header and
// for any header that no row before names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace xfer::zm {

inline constexpr std::uint16_t kBadHeader = 0x100;     // a header with a bad check
inline constexpr std::uint16_t kNoHeader = 0x101;      // the wait timed out, or junk flooded it
inline constexpr std::uint16_t kFailedHeader = 0x102;  // a row for both of those
inline constexpr std::uint16_t kAnyHeader = 0x103;     // a row for any other header

template <class ActionType, class StateType>
struct HeaderRow {
  std::uint16_t Type;
  ActionType Action;
  StateType Next;
};

// The first row that takes `got` (a header type, kBadHeader or kNoHeader); nullptr when
// none does.
template <class Row>
const Row* FindHeaderRow(std::span<const Row> rows, std::uint16_t got) {
  const bool failed = got == kBadHeader || got == kNoHeader;
  for (const Row& row : rows)
    if (row.Type == got || row.Type == (failed ? kFailedHeader : kAnyHeader)) return &row;
  return nullptr;
}

// Applies the row for what the wait brought (`got`; nothing while it goes on): `state`
// becomes the row's next state, then `act` runs its action, which may choose another.
// False when no row applies.
template <class Row, class Act>
bool ApplyHeaderRow(std::span<const Row> rows, std::optional<std::uint16_t> got, decltype(Row::Next)& state, Act act) {
  const Row* row = got ? FindHeaderRow(rows, *got) : nullptr;
  if (row == nullptr) return false;
  state = row->Next;
  act(row->Action);
  return true;
}

}  // namespace xfer::zm
