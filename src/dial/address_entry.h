// Directory entries that name a BBS by its address. The file keeps 15 characters of a
// number, so an address longer than that is stored as a generated short number, and the
// built-in modem learns where it leads from a number line in vorlink.ini (its comment names
// the entry). Generated numbers are 555-0100 to 555-0199, a range no telephone line has;
// each new one is the first that neither the number map nor another entry uses.
#pragma once

#include <string>
#include <string_view>

namespace dial {

// Room for an address in the entry form's number field.
inline constexpr std::size_t kNumberFieldWidth = 48;
inline constexpr std::string_view kSettingsFile = "vorlink.ini";

// What the form shows for an entry's number: the address behind a generated number, else
// the number itself.
std::string NumberForForm(std::string_view number);
// Stores what was typed in slot's number field and returns the entry's new number: a
// telephone number or an address that fits as typed (cut to 15 characters), a longer address
// as a generated number with its line. A generated number the entry had before is reused,
// or its line removed when it is no longer needed.
std::string StoreNumber(std::string_view typed, std::string_view old_number, std::string_view entry_name, int slot);
// The entry is deleted: the line of its generated number goes too.
void ForgetNumber(std::string_view number);

}  // namespace dial
