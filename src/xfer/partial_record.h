// The downloads this program left incomplete, kept in a small text file: crash recovery
// continues only a file listed here (as it was left, for the same offer), so that no sender
// can make a download append to any other file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xfer {

struct PartialEntry {
  std::string Offered;           // the name the sender offered (as made safe)
  std::string Local;             // the file's name in the same directory as the record
  std::int64_t Size = 0;         // bytes the file held when the download stopped
  std::int32_t SenderSize = 0;   // what the sender announced
  std::uint32_t SenderDate = 0;  // seconds since 1970, as the sender gave it
};

class PartialRecord {
 public:
  // The record's file (a DOS name); empty keeps no record, so nothing is ever continued.
  explicit PartialRecord(std::string path = {}) : path_(std::move(path)) {}
  bool Kept() const { return !path_.empty(); }

  // The interrupted download of this very offer, if there is one.
  std::optional<PartialEntry> Find(std::string_view offered, std::int32_t sender_size, std::uint32_t sender_date) const;
  // Notes an interrupted download (any entry for the same local name goes).
  void Put(const PartialEntry& entry) const;
  // The file under this local name is no longer a partial download.
  void Remove(std::string_view local) const;

  // The record holds at most this many downloads; the oldest goes first.
  static constexpr std::size_t kMaxEntries = 32;

 private:
  std::vector<PartialEntry> Load() const;
  void Save(const std::vector<PartialEntry>& entries) const;
  std::string path_;
};

}  // namespace xfer
