// Path pieces of DOS names as the transfer engines build them. Both '\' and '/' count as
// directory separators, because on this system a user types either.
#pragma once

#include <string>
#include <string_view>

namespace xfer {

// The directory part: C:\DIR\FILE -> C:\DIR, C:\FILE -> C:\, C:FILE -> C:, \FILE -> \, FILE -> "".
std::string JustPathName(std::string_view path);
// What follows the last ':', '\' or '/', at most 64 characters.
std::string JustFileName(std::string_view path);
// dir + '\' + name, without the separator when dir is empty or already ends in one.
std::string JoinPath(std::string_view dir, std::string_view name);
// The same name with the first letter of the name part replaced by '$' ('$' put in front
// of a name with an empty base, ".X"). Variants 1-9 also put that digit after the '$',
// for when the plain '$' name is taken too.
std::string DollarName(std::string_view path, int variant = 0);

}  // namespace xfer
