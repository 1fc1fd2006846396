// String and DOS path routines of the transfer layers. Paths use ":" and "\" as
// delimiters, as the file names sent on the line do.
#pragma once

#include <string>
#include <string_view>

namespace comm {

// a..z become capitals; every other byte (accented letters included) stays.
std::string UpperCase(std::string_view s);
// Appends "\" unless the path is empty or ends in ":" or "\".
std::string AddBackslash(std::string_view path);
// C:\DIR\FILE.TXT -> C:\DIR; C:\FILE -> C:\; C:FILE -> C:; \FILE -> \; FILE -> "".
std::string JustPathName(std::string_view path);
// The part after the last ":" or "\", at most 64 characters.
std::string JustFileName(std::string_view path);

}  // namespace comm
