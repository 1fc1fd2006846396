/*
 * Keeps the list of interrupted downloads as lines of tab-separated text. No list stays in memory:
 * Find, Put and Remove each load the whole file, and the last two write it back through Save when
 * needed. A file that cannot be read counts as an empty list, and a failed write is not reported.
 */
#include "xfer/partial_record.h"

#include <algorithm>
#include <charconv>

#include "comm/upper_case.h"
#include "platform/dos/dos_file.h"

namespace xfer {
namespace {

namespace dos = platform::dos;

// Text beyond this is not read; a line cut at the limit is dropped by Load.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

bool SameName(std::string_view a, std::string_view b) { return comm::UpperCase(a) == comm::UpperCase(b); }

// The whole field must be a number that fits the type: "12x", an empty field and an overflowing
// value all fail.
template <typename T>
bool Number(std::string_view s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// One line: local, offered, size, sender's size, sender's date, separated by tabs (names
// never hold control characters).
std::optional<PartialEntry> ParseLine(std::string_view line) {
  std::vector<std::string_view> f;
  // A line with too few tabs leaves early and is rejected by the count below; anything after a
  // fifth tab is ignored.
  while (f.size() < 5) {
    std::size_t tab = line.find('\t');
    f.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  PartialEntry e;
  if (f.size() != 5 || f[0].empty() || f[1].empty()) return std::nullopt;
  // A plain name in the record's own directory, never a path or a hidden name.
  if (f[0].find_first_of(":\\/") != std::string_view::npos || f[0].front() == '.') return std::nullopt;
  e.Local = std::string(f[0]);
  e.Offered = std::string(f[1]);
  if (!Number(f[2], e.Size) || !Number(f[3], e.SenderSize) || !Number(f[4], e.SenderDate)) return std::nullopt;
  if (e.Size < 0 || e.SenderSize < 0) return std::nullopt;
  return e;
}

}  // namespace

std::vector<PartialEntry> PartialRecord::Load() const {
  std::vector<PartialEntry> out;
  if (path_.empty()) return out;
  dos::DosFile f;
  if (f.OpenReceived(path_) != dos::kOk) return out;
  std::string text(kMaxRecordBytes, '\0');
  std::size_t got = 0;
  if (f.Read(text.data(), text.size(), &got) != dos::kOk) return out;
  text.resize(got);
  std::string_view rest = text;
  // Rejected lines do not count towards the limit.
  while (!rest.empty() && out.size() < kMaxEntries) {
    std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) break;  // a cut last line is not trusted
    if (auto e = ParseLine(rest.substr(0, nl))) out.push_back(*e);
    rest.remove_prefix(nl + 1);
  }
  return out;
}

void PartialRecord::Save(const std::vector<PartialEntry>& entries) const {
  if (path_.empty()) return;
  // Removing the file first means that an empty list leaves no record file behind.
  dos::Delete(path_);
  if (entries.empty()) return;
  std::string text;
  for (const PartialEntry& e : entries)
    text += e.Local + '\t' + e.Offered + '\t' + std::to_string(e.Size) + '\t' + std::to_string(e.SenderSize) + '\t' +
            std::to_string(e.SenderDate) + '\n';
  dos::DosFile f;
  if (f.CreateReceived(path_) != dos::kOk) return;
  f.Write(text.data(), text.size());
}

// Name, size and date must all agree, with letter case ignored in the name; the oldest match wins.
std::optional<PartialEntry> PartialRecord::Find(std::string_view offered, std::int32_t sender_size,
                                                std::uint32_t sender_date) const {
  for (const PartialEntry& e : Load())
    if (SameName(e.Offered, offered) && e.SenderSize == sender_size && e.SenderDate == sender_date) return e;
  return std::nullopt;
}

void PartialRecord::Put(const PartialEntry& entry) const {
  if (path_.empty()) return;
  std::vector<PartialEntry> all = Load();
  // The old entry goes before the new one is appended, so a download noted again becomes the
  // newest.
  std::erase_if(all, [&](const PartialEntry& e) { return SameName(e.Local, entry.Local); });
  // Makes room for one more: with 32 entries loaded, 32 - 32 + 1 = 1 is erased from the front,
  // where the oldest is.
  if (all.size() >= kMaxEntries)
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() - kMaxEntries + 1));
  all.push_back(entry);
  Save(all);
}

void PartialRecord::Remove(std::string_view local) const {
  if (path_.empty()) return;
  std::vector<PartialEntry> all = Load();
  const std::size_t before = all.size();
  std::erase_if(all, [&](const PartialEntry& e) { return SameName(e.Local, local); });
  // The file is rewritten only if an entry really went.
  if (all.size() != before) Save(all);
}

}  // namespace xfer
