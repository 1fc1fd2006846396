// Build step: installs the program's data files in code page 860.
//   cp860_convert text IN.utf8 OUT            a text file; lines end in CR LF
//   cp860_convert picture TEXT ATTR OUT.bin OUT.cpp
//       the opening picture: TEXT holds 25 rows of 80 characters, ATTR 25 rows of 80 colour
//       letters (legend below); OUT.bin gets the 4000 screen bytes, OUT.cpp the same bytes
//       as the definition of app::kOpeningPicture.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/cp860.h"

namespace {

std::vector<std::string> ReadLines(const char* path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// UTF-8 to code page 860; false (with a message) for a character the code page lacks.
bool Convert(const std::string& utf8, const char* file, std::size_t line_no, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < utf8.size();) {
    int b = platform::Cp860FromUnicode(platform::DecodeUtf8(utf8, i));
    if (b < 0) {
      std::fprintf(stderr, "%s:%zu: character outside code page 860\n", file, line_no);
      return false;
    }
    out->push_back(static_cast<char>(b));
  }
  return true;
}

int Text(const char* in, const char* out_path) {
  bool ok;
  auto lines = ReadLines(in, &ok);
  if (!ok) {
    std::fprintf(stderr, "cannot read %s\n", in);
    return 1;
  }
  std::string out, cp;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (!Convert(lines[n], in, n + 1, &cp)) return 1;
    out += cp + "\r\n";
  }
  std::ofstream(out_path, std::ios::binary) << out;
  return 0;
}

// Colour letters of the picture's attribute map.
const std::map<char, unsigned char> kLegend = {
    {'d', 0x19},  // desktop shade: light blue on blue
    {'s', 0x10},  // shadow: black on blue
    {'W', 0x7F},  // lit frame edge: white on light grey
    {'K', 0x70},  // dark frame edge and panel text: black on light grey
    {'L', 0x71},  // logo: blue on light grey
    {'R', 0x74},  // red on light grey
    {'G', 0x72},  // green on light grey
    {'Y', 0x1E},  // yellow on blue
    {'w', 0x1F},  // white on blue
};

int Picture(const char* text_path, const char* attr_path, const char* bin_path, const char* cpp_path) {
  bool ok1, ok2;
  auto text = ReadLines(text_path, &ok1);
  auto attr = ReadLines(attr_path, &ok2);
  if (!ok1 || !ok2 || text.size() != 25 || attr.size() != 25) {
    std::fprintf(stderr, "the picture needs 25 rows of text and 25 rows of colours\n");
    return 1;
  }
  std::string screen;
  for (std::size_t row = 0; row < 25; ++row) {
    std::string cp;
    if (!Convert(text[row], text_path, row + 1, &cp)) return 1;
    if (cp.size() > 80 || attr[row].size() != 80) {
      std::fprintf(stderr, "row %zu: %zu characters, %zu colours (80 each)\n", row + 1, cp.size(), attr[row].size());
      return 1;
    }
    cp.resize(80, ' ');
    for (std::size_t col = 0; col < 80; ++col) {
      auto it = kLegend.find(attr[row][col]);
      if (it == kLegend.end()) {
        std::fprintf(stderr, "%s:%zu: unknown colour letter '%c'\n", attr_path, row + 1, attr[row][col]);
        return 1;
      }
      screen.push_back(cp[col]);
      screen.push_back(static_cast<char>(it->second));
    }
  }
  std::ofstream(bin_path, std::ios::binary) << screen;
  std::ostringstream cpp;
  cpp << "// Generated from data/opening_text.txt and data/opening_attr.txt.\n"
      << "#include \"app/opening_picture.h\"\n\nnamespace app {\n"
      << "const std::array<std::uint8_t, 4000> kOpeningPicture = {";
  for (std::size_t i = 0; i < screen.size(); ++i)
    cpp << (i % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(screen[i])) << ",";
  cpp << "\n};\n}  // namespace app\n";
  std::ofstream(cpp_path, std::ios::binary) << cpp.str();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "text" && argc == 4) return Text(argv[2], argv[3]);
  if (mode == "picture" && argc == 6) return Picture(argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr, "usage: cp860_convert text IN OUT | picture TEXT ATTR OUT.bin OUT.cpp\n");
  return 2;
}
