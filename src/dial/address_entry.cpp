#include "dial/address_entry.h"

#include <optional>

#include "dial/phone_book.h"
#include "platform/line/io_settings.h"
#include "platform/pc/com_ports.h"

namespace dial {

namespace io = platform::io;

namespace {

constexpr std::size_t kStoredWidth = 15;

// "555-01NN": the digits of a generated number, or nothing.
std::optional<std::string> GeneratedDigits(std::string_view number) {
  if (number.size() != 8 || number.substr(0, 6) != "555-01") return std::nullopt;
  if (number[6] < '0' || number[6] > '9' || number[7] < '0' || number[7] > '9') return std::nullopt;
  return io::DialDigits(number);
}

constexpr std::string_view kMark = "directory: ";

// A generated number whose line the form wrote (a line of the user's in the same range is
// never shown as an address, rewritten or removed).
std::optional<std::string> MappedDigits(std::string_view number) {
  auto digits = GeneratedDigits(number);
  if (!digits || io::CurrentSettings().Numbers.count(*digits) == 0) return std::nullopt;
  const auto comment = io::NumberLineComment(std::string(kSettingsFile), *digits);
  if (!comment || comment->rfind(kMark, 0) != 0) return std::nullopt;
  return digits;
}

bool UsedByAnotherEntry(const std::string& digits, int slot) {
  const PhoneBook& book = Book();
  for (int i = 1; i <= book.EntryCount; ++i)
    if (i != slot && io::DialDigits(book.Slot(i).EntryNumber.view()) == digits) return true;
  return false;
}

void SetLine(const std::string& digits, const std::optional<io::DialTarget>& target, std::string_view name) {
  // The map of this run changes even when the file cannot be written; the dial still works.
  io::SetCurrentNumber(digits, target);
  std::string ignored;
  io::SetNumberLine(std::string(kSettingsFile), digits, target, std::string(kMark) + std::string(name), ignored);
}

}  // namespace

std::string NumberForForm(std::string_view number) {
  if (auto digits = MappedDigits(number)) return io::FormatCallAddress(io::CurrentSettings().Numbers.at(*digits));
  return std::string(number);
}

std::string StoreNumber(std::string_view typed, std::string_view old_number, std::string_view entry_name, int slot) {
  const std::optional<std::string> old_digits = MappedDigits(old_number);
  io::DialTarget target;
  const bool address = typed.size() > kStoredWidth && io::ParseCallAddress(typed, target);
  if (!address) {
    if (old_digits) SetLine(*old_digits, std::nullopt, entry_name);
    return std::string(typed.substr(0, kStoredWidth));
  }
  std::string number;
  if (old_digits) {
    number = std::string(old_number);
  } else {
    for (int n = 0; n < 100 && number.empty(); ++n) {
      const std::string candidate =
          "555-01" + std::string(1, static_cast<char>('0' + n / 10)) + std::string(1, static_cast<char>('0' + n % 10));
      const std::string digits = io::DialDigits(candidate);
      if (io::CurrentSettings().Numbers.count(digits) == 0 && !UsedByAnotherEntry(digits, slot)) number = candidate;
    }
    if (number.empty()) return std::string(typed.substr(0, kStoredWidth));  // all taken: cannot happen with 15 entries
  }
  SetLine(io::DialDigits(number), target, entry_name);
  return number;
}

void ForgetNumber(std::string_view number) {
  if (auto digits = MappedDigits(number)) SetLine(*digits, std::nullopt, {});
}

}  // namespace dial
