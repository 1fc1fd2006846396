/*
 * Holds the directory in memory and keeps its file in step through one shared book and one file
 * handle that stays open between saves. Loading turns the record into slots and then sets the
 * fixed lines; saving turns the slots back into a record and overwrites the file from its start.
 * The fixed lines sit right after the last entry, so adding and deleting move them as well.
 */
#include "dial/phone_book.h"

#include <cstring>

#include "platform/dos/dos_file.h"
#include "platform/dos/private_file.h"
#include "session/io_error.h"

namespace dial {

namespace {

PhoneBook book;
platform::dos::DosFile book_file;

// The fixed line that stands in slot i: an otherwise empty entry with only its name.
void SetFixedLine(PhoneEntry& slot, std::string_view name) {
  slot = PhoneEntry{};
  slot.EntryName.assign(name);
}

void ZeroTails(PhoneEntry& e) {
  ZeroTail(e.EntryName);
  ZeroTail(e.EntryDescription);
  ZeroTail(e.EntryNumber);
  ZeroTail(e.EntryPassword);
}

void Check(int dos_error) {
  if (dos_error != platform::dos::kOk) session::InputOutputError(dos_error, kPhoneBookFile);
}

}  // namespace

PhoneBook& Book() { return book; }

// Slot i goes to byte 1 + (i - 1) * 86, so slot 2 starts at byte 87. With fewer than 14 entries
// both fixed lines are written too; this is harmless, as PrepareFixedSlots sets them anew after
// loading. The tails are zeroed on a copy, which leaves the book itself unchanged.
std::array<std::uint8_t, kPhoneBookRecordSize> PhoneBook::ToRecord() const {
  std::array<std::uint8_t, kPhoneBookRecordSize> record{};
  record[0] = EntryCount;
  for (int i = 0; i < kMaxEntries; ++i) {
    PhoneEntry tidy = Slots[static_cast<std::size_t>(i)];
    ZeroTails(tidy);
    std::memcpy(&record[1 + static_cast<std::size_t>(i) * sizeof(PhoneEntry)], &tidy, sizeof(PhoneEntry));
  }
  return record;
}

void PhoneBook::FromRecord(const std::array<std::uint8_t, kPhoneBookRecordSize>& record) {
  EntryCount = record[0];
  // The clamp also keeps Slot(EntryCount + 2) inside the 17 slots in memory.
  if (EntryCount < 1) EntryCount = 1;
  if (EntryCount > kMaxEntries) EntryCount = kMaxEntries;
  Slots = {};
  for (int i = 0; i < kMaxEntries; ++i) {
    PhoneEntry& slot = Slots[static_cast<std::size_t>(i)];
    std::memcpy(&slot, &record[1 + static_cast<std::size_t>(i) * sizeof(PhoneEntry)], sizeof(PhoneEntry));
    ZeroTails(slot);
  }
}

void PhoneBook::PrepareFixedSlots(bool long_distance) {
  PhoneEntry& home = Slot(1);
  home.EntryName.assign(kHomeName);
  home.EntryDescription.assign(kHomeDescription);
  home.EntryNumber.assign(long_distance ? kHomeNumberLongDistance : kHomeNumberLocal);
  SetFixedLine(Slot(EntryCount + 1), "Terminal");
  SetFixedLine(Slot(EntryCount + 2), "Menu Principal");
}

void PhoneBook::DeleteSlot(int i) {
  if (i <= 1 || i > EntryCount) return;
  // Runs one past the last entry so that both fixed lines move up. With 4 entries and i = 2, slots
  // 3 to 6 move to 2 to 5, slot 6 is emptied and the count becomes 3.
  for (int k = i; k <= EntryCount + 1; ++k) Slot(k) = Slot(k + 1);
  Slot(EntryCount + 2) = PhoneEntry{};
  --EntryCount;
}

bool PhoneBook::AddSlot() {
  if (EntryCount >= kMaxEntries) return false;
  // The lower line moves first, or the other would overwrite it. With 4 entries slot 6 goes to 7
  // and 5 to 6; slot 5 is then cleared of its old fixed line.
  Slot(EntryCount + 3) = Slot(EntryCount + 2);
  Slot(EntryCount + 2) = Slot(EntryCount + 1);
  ++EntryCount;
  Slot(EntryCount) = PhoneEntry{};
  return true;
}

void LoadPhoneBook(bool long_distance) {
  std::array<std::uint8_t, kPhoneBookRecordSize> record{};
  book_file.Close();
  if (book_file.Open(kPhoneBookFile) != platform::dos::kOk) {
    record[0] = 1;
    // The record holds passwords in the clear: only the owner may read it.
    Check(platform::CreatePrivateFile(kPhoneBookFile));
    Check(book_file.Open(kPhoneBookFile));
    Check(book_file.Write(record.data(), record.size()));
    book.FromRecord(record);
    // Set after the write, so it reaches the file with the next SavePhoneBook.
    book.Slot(1).EntryPassword.assign(kPlaceholderPassword);
  } else {
    std::size_t got = 0;
    Check(book_file.Read(record.data(), record.size(), &got));
    if (got != record.size()) session::InputOutputError(platform::dos::kReadError, kPhoneBookFile);
    book.FromRecord(record);
  }
  book.PrepareFixedSlots(long_distance);
}

void SavePhoneBook() {
  if (!book_file.IsOpen()) {
    if (book_file.Open(kPhoneBookFile) != platform::dos::kOk) {
      Check(platform::CreatePrivateFile(kPhoneBookFile));
      Check(book_file.Open(kPhoneBookFile));
    }
  }
  auto record = book.ToRecord();
  // The last read or write left the position after the record; without the seek a second record
  // would follow the first.
  Check(book_file.Seek(0));
  Check(book_file.Write(record.data(), record.size()));
}

void ClosePhoneBook() { book_file.Close(); }

}  // namespace dial
