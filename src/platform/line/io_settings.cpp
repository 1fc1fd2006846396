/*
 * Reads settings text into a PlatformSettings, holds the installed copy, and rewrites single
 * number lines in the file. ParseSettings cuts the text into lines and hands them to ParseLine,
 * which picks by key and leaves the value to a small parser; a false return travels back up with a
 * reason in `why`, to which ParseSettings adds the source and line number. Readers and setters of
 * the installed settings share the one object behind Installed. SetNumberLine changes the file and
 * SetCurrentNumber the installed map, so a change meant to hold both now and after a reload needs
 * both calls.
 */
#include "platform/line/io_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/line/line_backend.h"

namespace platform::io {
namespace {

// A settings line as it may be quoted on the user's terminal: control bytes, C1 controls
// and bytes that are not UTF-8 are written as \xNN, so a bad line cannot reprogram the
// terminal the message is shown on.
std::string Printable(std::string_view s) {
  std::string out;
  auto escape = [&out](unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence: 0xE2 & 0xF0 is 0xE0, so 3 bytes. A stray
    // continuation byte such as 0x85 matches no pattern and gets 0, which makes it not whole.
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool whole = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    // U+0080..U+009F, the C1 controls, come as C2 80..C2 9F.
    const bool c1 = n == 2 && whole && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
    // One byte is escaped at a time and the scan resumes at the next, so a broken sequence cannot
    // swallow a good character behind it. C2 85 comes out as \xc2 and then, 85 being no lead byte,
    // \x85.
    if (c < 0x20 || c == 0x7F || !whole || c1) {
      escape(c);
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Takes bare digits, with no sign, blank or prefix, and leaves `out` alone on failure. Testing
// against `max` after each digit also keeps `v` from overflowing: with 65535 in base 10 it reaches
// 655359 at the most before the test stops it.
bool ParseNumber(const std::string& text, int base, long max, long& out) {
  if (text.empty()) return false;
  long v = 0;
  for (char c : text) {
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
                      ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                      : -1;
    if (d < 0) return false;
    v = v * base + d;
    if (v > max) return false;
  }
  out = v;
  return true;
}

// "3F8", "3f8h", "0x3F8".
bool ParseAddress(std::string text, std::uint16_t& out) {
  text = Lower(text);
  // Either the prefix or the suffix is taken off, not both: "0x3f8h" keeps its h and fails as a
  // number. "3f8h" becomes "3f8", which is 1016.
  if (text.rfind("0x", 0) == 0) {
    text = text.substr(2);
  } else if (!text.empty() && text.back() == 'h') {
    text.pop_back();
  }
  long v = 0;
  if (!ParseNumber(text, 16, 0xFFFF, v) || v == 0) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}

// Several names share a variant: a plain 8250 counts as the 8250B, and 8250A and 16450 are one. An
// unknown name leaves `out` as it was.
bool ParseUart(const std::string& text, UartVariant& out) {
  const std::string t = Lower(text);
  if (t == "8250b" || t == "8250") {
    out = UartVariant::k8250B;
  } else if (t == "8250a" || t == "16450" || t == "8250a/16450") {
    out = UartVariant::k16450;
  } else if (t == "16550") {
    out = UartVariant::k16550;
  } else if (t == "16550a") {
    out = UartVariant::k16550A;
  } else {
    return false;
  }
  return true;
}

bool ParseSwitch(const std::string& text, bool& out) {
  const std::string t = Lower(text);
  if (t == "on" || t == "yes" || t == "true" || t == "1") {
    out = true;
  } else if (t == "off" || t == "no" || t == "false" || t == "0") {
    out = false;
  } else {
    return false;
  }
  return true;
}

// "host[:port] [telnet|raw|ssh [user]]". Without a kind: telnet on port 23, detected
// elsewhere.
bool ParseTarget(const std::string& text, DialTarget& out, std::string& why) {
  // Words that are missing stay empty, and `extra` is there to catch a fourth word, which is an
  // error.
  std::istringstream in(text);
  std::string where, mode, user, extra;
  in >> where >> mode >> user >> extra;
  mode = Lower(mode);
  if (where.empty() || !extra.empty() || (!user.empty() && mode != "ssh")) {
    why = "expected host[:port] [telnet|raw|ssh [user]]";
    return false;
  }
  if (!mode.empty() && mode != "telnet" && mode != "raw" && mode != "ssh") {
    why = "unknown connection mode \"" + mode + "\" (telnet, raw or ssh)";
    return false;
  }
  DialTarget t;
  // For ssh the default is 0, which leaves the port to ssh; the other modes, raw included, fall
  // back to 23.
  if (!ParseHostPort(where, mode == "ssh" ? 0 : 23, t.Host, t.Port)) {
    why = "bad host or port in \"" + where + "\"";
    return false;
  }
  if (mode == "ssh") {
    if (!user.empty() && !ValidUser(user)) {
      why = "bad ssh user \"" + user + "\"";
      return false;
    }
    t.Link = Link::kSsh;
    t.User = user;
  } else if (mode == "raw") {
    // An explicit mode is tested before the port, so "host:23 raw" stays raw. With no mode, "host"
    // gets port 23 and telnet, while "host:2323" is left to detection.
    t.Link = Link::kRaw;
  } else if (mode == "telnet" || t.Port == 23) {
    t.Link = Link::kTelnet;
  } else {
    t.Link = Link::kDetect;
  }
  out = t;
  return true;
}

// Words separated by blanks; '...' or "..." keep blanks inside a word.
bool SplitWords(const std::string& text, std::vector<std::string>& out) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : text) {
    // Inside quotes the other quote character is ordinary text, and there is no escape character.
    // A closing quote does not end the word: a"b c"d is the single word ab cd.
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Set at the opening quote so that '' yields an empty word instead of nothing.
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quote) return false;
  if (in_word) words.push_back(word);
  // The list is replaced, not extended, so a second ssh.options line overrides the first.
  out = words;
  return true;
}

bool ParsePortLine(const std::string& value, ComSetting& c, std::string& why) {
  const std::size_t space = value.find_first_of(" \t");
  const std::string kind = Lower(value.substr(0, space));
  const std::string args = space == std::string::npos ? "" : Trim(value.substr(space));
  if (kind.empty()) {
    why = "no line kind (modem, device, exec, tcp or none)";
    return false;
  }
  // "none" and "modem" pass without asking the registry: "none" has no backend, and the modem's
  // factory is registered separately, so parsing does not depend on that having happened yet.
  if (kind != "none" && kind != "modem" && !HasBackendKind(kind)) {
    why = "unknown line kind \"" + kind + "\" (modem, device, exec, tcp or none)";
    return false;
  }
  if ((kind == "device" || kind == "exec" || kind == "tcp") && args.empty()) {
    why = kind == "device" ? "device needs a path" : kind == "exec" ? "exec needs a command" : "tcp needs host:port";
    return false;
  }
  if (kind == "none" && !args.empty()) {
    why = "none takes nothing after it";
    return false;
  }
  // The UART, address and IRQ are left alone, so comN and comN.field lines may come in either
  // order.
  c.Kind = kind;
  c.Args = args;
  return true;
}

bool ParseLine(const std::string& line, PlatformSettings& s, std::string& why) {
  // The first '=' divides the line; further ones belong to the value, as in an ssh option like
  // -oName=value.
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) {
    why = "expected name = value";
    return false;
  }
  const std::string key = Lower(Trim(std::string_view(line).substr(0, eq)));
  const std::string value = Trim(std::string_view(line).substr(eq + 1));
  // The blank after "number" is required. A bare "number" or "numbers" falls through to the
  // unknown setting at the end.
  if (key.rfind("number", 0) == 0 && key.size() > 6 && std::isspace(static_cast<unsigned char>(key[6]))) {
    const std::string dialled = Trim(std::string_view(key).substr(6));
    // Keying by digits makes "555-1234" and "5551234" the same entry, and the later line wins.
    const std::string digits = DialDigits(dialled);
    if (digits.empty()) {
      why = "number without digits";
      return false;
    }
    DialTarget t;
    // A last word ansi-bbs or vorlink is the number's emulation; the rest is where it leads.
    std::string where = value;
    std::optional<Emulation> emulation;
    const std::size_t last = where.find_last_of(" \t");
    Emulation named{};
    // The last word is tried as an emulation when something stands before it, so a lone "vorlink"
    // is read as a host. "bbs.example.org:2323 ansi-bbs" leaves "bbs.example.org:2323" for
    // ParseTarget.
    if (last != std::string::npos && ParseEmulation(where.substr(last + 1), named)) {
      emulation = named;
      where = Trim(where.substr(0, last));
    }
    if (!ParseTarget(where, t, why)) return false;
    s.Numbers[digits] = t;
    // Erasing matters when a number is repeated: a later line without an emulation must not
    // inherit the one an earlier line named.
    if (emulation)
      s.NumberEmulations[digits] = *emulation;
    else
      s.NumberEmulations.erase(digits);
    return true;
  }
  if (key.size() >= 4 && key.rfind("com", 0) == 0 && key[3] >= '1' && key[3] <= '4') {
    // The key test admits '1' to '4', which gives indexes 0 to 3. An unknown field such as
    // "com1.foo" matches none of the branches below and ends as an unknown setting.
    ComSetting& c = s.Com[static_cast<std::size_t>(key[3] - '1')];
    const std::string field = key.substr(4);
    if (field.empty()) return ParsePortLine(value, c, why);
    if (field == ".uart") {
      if (ParseUart(value, c.Uart)) return true;
      why = "unknown uart \"" + value + "\" (8250b, 16450, 16550, 16550a)";
      return false;
    }
    if (field == ".address") {
      if (ParseAddress(value, c.Base)) return true;
      why = "bad address \"" + value + "\" (hexadecimal, for example 3F8)";
      return false;
    }
    if (field == ".irq") {
      long irq = 0;
      // The bound of 15 is checked by ParseNumber; 0, the value of a port with no IRQ set, has to
      // be refused here.
      if (ParseNumber(value, 10, 15, irq) && irq > 0) {
        c.Irq = static_cast<int>(irq);
        return true;
      }
      why = "bad irq \"" + value + "\" (1 to 15)";
      return false;
    }
  }
  if (key == "pacing") {
    if (ParseSwitch(value, s.Pacing)) return true;
    why = "pacing is on or off";
    return false;
  }
  if (key == "emulation") {
    if (ParseEmulation(value, s.Emulation)) return true;
    why = "unknown emulation \"" + value + "\" (vorlink or ansi-bbs)";
    return false;
  }
  if (key == "cd") {
    s.CdDevice = value;
    return true;
  }
  if (key == "ssh.options") {
    if (SplitWords(value, s.SshOptions)) return true;
    why = "unterminated quote";
    return false;
  }
  why = "unknown setting \"" + key + "\"";
  return false;
}

}  // namespace

std::string_view EmulationName(Emulation e) { return e == Emulation::kAnsiBbs ? "ansi-bbs" : "vorlink"; }

// The whole text must be the name, since ParseLine takes a false result to mean that the word
// belongs to the target.
bool ParseEmulation(std::string_view text, Emulation& out) {
  const std::string t = Lower(std::string(text));
  if (t == "vorlink") {
    out = Emulation::kVorlink;
  } else if (t == "ansi-bbs") {
    out = Emulation::kAnsiBbs;
  } else {
    return false;
  }
  return true;
}

PlatformSettings DefaultSettings() {
  PlatformSettings s;
  s.Com[0].Kind = "modem";
  return s;
}

namespace {
PlatformSettings& Installed() {
  // Built on the first call, so the defaults are there however early another file's initialiser
  // asks for them.
  static PlatformSettings settings = DefaultSettings();
  return settings;
}
}  // namespace

// The reference stays valid when other settings are installed, and then shows the new ones.
// References to elements inside it, such as a number's target, may not survive that.
const PlatformSettings& CurrentSettings() { return Installed(); }

void SetCurrentSettings(const PlatformSettings& settings) { Installed() = settings; }

void SetCurrentNumber(const std::string& digits, const std::optional<DialTarget>& target) {
  if (target)
    Installed().Numbers[digits] = *target;
  else
    Installed().Numbers.erase(digits);
}

std::string DialDigits(std::string_view dialled) {
  std::string digits;
  for (char c : dialled) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  }
  return digits;
}

bool ParseHostPort(std::string_view text, int default_port, std::string& host, int& port) {
  // Three forms are told apart by bracket and colons: "[::1]:2323" has a bracket, "host:2323"
  // exactly one colon, and "::1" with more than one is a bare v6 address without a port.
  std::string h(text);
  std::string p;
  if (!h.empty() && h[0] == '[') {  // [v6 address]:port
    const auto close = h.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = h.substr(close + 1);
    h = h.substr(1, close - 1);
    if (!rest.empty()) {
      // After the bracket comes nothing or a colon with a port; "[::1]:" and "[::1]x" are refused.
      if (rest[0] != ':' || rest.size() == 1) return false;
      p = rest.substr(1);
    }
  } else if (std::count(h.begin(), h.end(), ':') == 1) {
    const auto colon = h.find(':');
    p = h.substr(colon + 1);
    h = h.substr(0, colon);
    if (p.empty()) return false;
  }
  if (h.empty() || h[0] == '-' || h.size() > 253) return false;
  for (char c : h)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':')) return false;
  // The default is used untested, so a caller may pass 0 to mean no port given, although a written
  // 0 is refused.
  long v = default_port;
  if (!p.empty() && (!ParseNumber(p, 10, 65535, v) || v == 0)) return false;
  host = h;
  port = static_cast<int>(v);
  return true;
}

bool ValidUser(std::string_view user) {
  if (user.empty() || user[0] == '-' || user.size() > 64) return false;
  for (char c : user)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
  return true;
}

bool ParseCallAddress(std::string_view text, DialTarget& out) {
  // Matches without regard to the case of the text and removes the prefix only on a match, so a
  // failed try leaves `text` whole for the next. The prefix itself must be given in lower case.
  auto prefixed = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    text.remove_prefix(prefix.size());
    return true;
  };
  DialTarget t;
  if (prefixed("ssh://")) {
    t.Link = Link::kSsh;
    const auto at = text.rfind('@');
    if (at != std::string_view::npos) {
      t.User = std::string(text.substr(0, at));
      if (!ValidUser(t.User)) return false;
      text.remove_prefix(at + 1);
    }
    if (!ParseHostPort(text, 0, t.Host, t.Port)) return false;
  } else if (prefixed("telnet://")) {
    // The link stays at DialTarget's default, telnet, whatever the port. That is what the prefix
    // adds: "host:2323" alone would be detected.
    if (!ParseHostPort(text, 23, t.Host, t.Port)) return false;
  } else {
    if (!ParseHostPort(text, 23, t.Host, t.Port)) return false;
    t.Link = t.Port == 23 ? Link::kTelnet : Link::kDetect;
  }
  out = t;
  return true;
}

namespace {
// "host", "host:port" or "[v6]:port"; the port only where it is not the kind's default.
std::string HostPortText(const DialTarget& t) {
  // A v6 host needs brackets once a port follows, or the port would read as part of the address:
  // "::1" on port 2323 becomes "[::1]:2323".
  const bool v6 = t.Host.find(':') != std::string::npos;
  const bool port = t.Link == Link::kSsh ? t.Port != 0 : t.Port != 23;
  std::string out = v6 && port ? "[" + t.Host + "]" : t.Host;
  if (port) out += ":" + std::to_string(t.Port);
  return out;
}
}  // namespace

std::string FormatCallAddress(const DialTarget& t) {
  std::string out;
  if (t.Link == Link::kSsh) {
    out = "ssh://";
    if (!t.User.empty()) out += t.User + "@";
  } else if (t.Link == Link::kTelnet && t.Port != 23) {
    out = "telnet://";
  }
  return out + HostPortText(t);
}

namespace {

// The value of a number line for a target: "host[:port] [telnet|raw|ssh [user]]".
std::string TargetLineValue(const DialTarget& t) {
  // The words must stand in the order ParseTarget reads them: address, mode, user.
  std::string out = HostPortText(t);
  switch (t.Link) {
    case Link::kTelnet:
      // Without the word, ParseTarget would take another port as detected.
      if (t.Port != 23) out += " telnet";
      break;
    case Link::kRaw: out += " raw"; break;
    case Link::kDetect: break;
    case Link::kSsh:
      out += " ssh";
      if (!t.User.empty()) out += " " + t.User;
      break;
  }
  return out;
}

// Whether a line of the file is the number line of `digits`.
bool IsNumberLineOf(std::string_view raw, const std::string& digits) {
  // Must recognise the same keys as ParseLine. A commented-out number line has a key beginning
  // with '#', so it does not match and is left in place.
  const std::string line = Trim(raw);
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = Lower(Trim(std::string_view(line).substr(0, eq)));
  return key.rfind("number", 0) == 0 && key.size() > 6 && std::isspace(static_cast<unsigned char>(key[6])) &&
         DialDigits(key.substr(6)) == digits;
}

}  // namespace

namespace {
std::string ReadWhole(const std::string& path) {
  // Binary mode keeps line endings as they are, so SetNumberLine can write untouched lines back
  // byte for byte. A missing file reads as empty, which lets SetNumberLine create it.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}
}  // namespace

std::optional<std::string> NumberLineComment(const std::string& path, const std::string& digits) {
  std::istringstream in(ReadWhole(path));
  for (std::string line; std::getline(in, line);) {
    if (!IsNumberLineOf(line, digits)) continue;
    // Starts at 1 because each '#' is judged by the character before it, the same rule by which
    // ParseSettings cuts comments.
    for (std::size_t i = 1; i < line.size(); ++i)
      if (line[i] == '#' && (line[i - 1] == ' ' || line[i - 1] == '\t'))
        return Trim(std::string_view(line).substr(i + 1));
    return std::string();
  }
  return std::nullopt;
}

bool SetNumberLine(const std::string& path, const std::string& digits, const std::optional<DialTarget>& target,
                   const std::string& comment, std::string& error) {
  const std::string text = ReadWhole(path);
  std::string line;
  if (target) {
    line = "number " + digits + " = " + TargetLineValue(*target);
    std::string clean;  // a comment is one line, whatever the entry's name holds
    for (char c : comment) clean += (c == '\n' || c == '\r') ? ' ' : c;
    if (!clean.empty()) line += "   # " + clean;
  }
  std::string out;
  bool done = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // `end` moves past the newline so that each piece carries its own line ending; the last piece
    // may have none.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view raw = std::string_view(text).substr(pos, end - pos);
    pos = end;
    if (IsNumberLineOf(raw, digits)) {
      // The new line takes the place of the first match and further matches are dropped. A
      // leftover duplicate further down would win when the file is parsed.
      if (target && !done) out += line + "\n";
      done = true;
      continue;
    }
    out += raw;
  }
  if (target && !done) {
    // Without this the new entry would be joined to a last line that lacks its newline.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += line + "\n";
  }
  // Written beside the real file, so that the rename stays within one directory and the old file
  // is intact until the new one is complete.
  const std::string temporary = path + ".new";
  {
    std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
    f << out;
    // Pushes buffered data out before the test, so that a failed write shows in the stream's
    // state. A failed open is caught by the same test.
    f.flush();
    if (!f) {
      error = "cannot write " + temporary;
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path;
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool ParseSettings(std::string_view text, PlatformSettings& out, std::string& error, std::string_view source_name) {
  // Work goes on in a copy of `out`: settings the text does not name keep the caller's values, and
  // an error on a late line discards the earlier ones.
  PlatformSettings s = out;
  int number = 0;
  std::size_t pos = 0;
  // With <= a text ending in a newline gives one more, empty line, which is skipped. The last pass
  // sets `pos` to size + 1, which ends the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    // A '#' after a blank starts a comment too.
    for (std::size_t i = 1; i < raw.size(); ++i) {
      // A '#' inside a word, as in "bbs#1", is kept. The cut comes before SplitWords runs, so
      // quotes do not protect a '#' that follows a blank.
      if (raw[i] == '#' && (raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
        raw = raw.substr(0, i);
        break;
      }
    }
    const std::string line = Trim(raw);
    // Counted before blank and comment lines are skipped, so the number in a message matches an
    // editor's.
    ++number;
    pos = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::string why;
    if (!ParseLine(line, s, why)) {
      // `why` goes through Printable as well because it often quotes text from the line.
      error = Printable(source_name) + ", line " + std::to_string(number) + ": " + Printable(why) + "\n  " +
              Printable(line);
      return false;
    }
  }
  out = s;
  return true;
}

bool LoadSettingsFile(const std::string& path, PlatformSettings& out, std::string& error) {
  if (!std::ifstream(path, std::ios::binary)) return true;  // no file: the defaults stand
  return ParseSettings(ReadWhole(path), out, error, path);
}

}  // namespace platform::io
