// The dialling directory: up to 15 BBS entries, the first always the home BBS, kept in
// the single 1291-byte record of vorlbook.fon. In memory two more slots follow the
// entries: the fixed lines "Terminal" and "Menu Principal".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "session/short_text.h"

namespace dial {

// The bytes after the text, zeroed: a saved record keeps nothing of a longer old text (a
// password), and a damaged length byte is cut to the capacity.
template <std::size_t N>
void ZeroTail(session::ShortText<N>& text) {
  text.Length = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = text.size(); i < N; ++i) text.Chars[i] = 0;
}

struct PhoneEntry {
  session::ShortText<25> EntryName;
  session::ShortText<30> EntryDescription;
  session::ShortText<15> EntryNumber;
  session::ShortText<12> EntryPassword;
};
static_assert(sizeof(PhoneEntry) == 86, "the entry is 86 bytes in the file");

inline constexpr int kMaxEntries = 15;
inline constexpr int kMemorySlots = kMaxEntries + 2;  // the two fixed lines after the entries
inline constexpr std::size_t kPhoneBookRecordSize = 1 + kMaxEntries * sizeof(PhoneEntry);
static_assert(kPhoneBookRecordSize == 1291);

inline constexpr std::string_view kPhoneBookFile = "vorlbook.fon";
// The home BBS, built in.
inline constexpr std::string_view kHomeName = "Quiriba BBS";
inline constexpr std::string_view kHomeDescription = "A melhor BBS de SP";
inline constexpr std::string_view kHomeNumberLocal = "2751234";
inline constexpr std::string_view kHomeNumberLongDistance = "0112751234";
inline constexpr std::string_view kPlaceholderPassword = "senha";

struct PhoneBook {
  std::uint8_t EntryCount = 1;
  std::array<PhoneEntry, kMemorySlots> Slots{};

  // Slots are numbered from 1 as on screen.
  PhoneEntry& Slot(int i) { return Slots[static_cast<std::size_t>(i - 1)]; }
  const PhoneEntry& Slot(int i) const { return Slots[static_cast<std::size_t>(i - 1)]; }

  // The file record: the count and slots 1-15 as they are in memory.
  std::array<std::uint8_t, kPhoneBookRecordSize> ToRecord() const;
  // Takes a record read from the file. A count outside 1-15 (a damaged file) is brought
  // into range and length bytes above a field's capacity are cut to it.
  void FromRecord(const std::array<std::uint8_t, kPhoneBookRecordSize>& record);
  // The home entry's built-in texts (its password is the user's and stays) and the two
  // fixed lines after the entries.
  void PrepareFixedSlots(bool long_distance);
  // Delete slot i (1 < i <= EntryCount): the slots below move up, the fixed lines follow.
  void DeleteSlot(int i);
  // Opens a new empty slot after the entries (the fixed lines move down); false when the
  // directory is full.
  bool AddSlot();
};

// The program's directory (belongs to the dialling directory for the whole run).
PhoneBook& Book();

// Reads vorlbook.fon, or creates it (readable and writable by its owner only, since it
// holds passwords) with the home entry; then prepares the in-memory slots.
void LoadPhoneBook(bool long_distance);
// Writes the record; the file stays open until ClosePhoneBook.
void SavePhoneBook();
void ClosePhoneBook();

}  // namespace dial
