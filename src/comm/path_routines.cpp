/*
 * Works on the text alone, without asking the file system, to fold case and to split or extend DOS
 * paths at their delimiters.
 */
#include "comm/path_routines.h"

namespace comm {

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string AddBackslash(std::string_view p) {
  if (p.empty() || p.back() == ':' || p.back() == '\\') return std::string(p);
  std::string r(p);
  r += '\\';
  return r;
}

std::string JustPathName(std::string_view p) {
  std::size_t i = p.find_last_of(":\\");
  if (i == std::string_view::npos) return {};
  if (i == 0) return std::string(p.substr(0, 1));
  if (p[i] == ':') return std::string(p.substr(0, i + 1));
  // The root keeps its backslash, since a bare C: would mean the current directory of that drive.
  if (p[i - 1] == ':') return std::string(p.substr(0, i + 1));
  return std::string(p.substr(0, i));
}

std::string JustFileName(std::string_view p) {
  std::size_t i = p.find_last_of(":\\");
  std::string_view name = i == std::string_view::npos ? p : p.substr(i + 1);
  return std::string(name.substr(0, 64));
}

}  // namespace comm
