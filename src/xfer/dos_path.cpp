#include "xfer/dos_path.h"

#include <algorithm>

namespace xfer {
namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string JustPathName(std::string_view p) {
  std::size_t i = p.find_last_of(":\\/");
  if (i == std::string_view::npos) return {};
  if (i == 0) return std::string(p.substr(0, 1));
  if (p[i] == ':') return std::string(p.substr(0, i + 1));
  if (p[i - 1] == ':') return std::string(p.substr(0, i + 1));
  return std::string(p.substr(0, i));
}

std::string JustFileName(std::string_view p) {
  std::size_t i = p.find_last_of(":\\/");
  std::string_view name = i == std::string_view::npos ? p : p.substr(i + 1);
  return std::string(name.substr(0, 64));
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // A directory written with '/' gets '/' (a host path typed by the user); else DOS style.
  bool host_style = out.find('/') != std::string::npos && out.find('\\') == std::string::npos;
  if (!out.empty() && out.back() != ':' && !IsSep(out.back())) out += host_style ? '/' : '\\';
  out += name;
  return out;
}

std::string DollarName(std::string_view path, int variant) {
  std::size_t i = path.find_last_of(":\\/");
  std::size_t start = i == std::string_view::npos ? 0 : i + 1;
  std::string_view dir = path.substr(0, start);
  std::string_view name = path.substr(start);
  std::size_t base_len = std::min(name.find('.'), name.size());
  // A name with no base (".X") has no first letter to replace: the '$' goes in front.
  std::string_view rest = base_len == 0 ? name : name.substr(1);
  std::string out(dir);
  out += '$';
  if (variant > 0) {
    out += static_cast<char>('0' + variant);
    if (base_len >= 2) rest.remove_prefix(1);
  }
  out += rest;
  return out;
}

}  // namespace xfer
