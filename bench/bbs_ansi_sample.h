// A BBS-style colour screen for the benchmarks: a colour change every few characters,
// block graphics, cursor saves and moves, line ends, and a clear at the start.
#pragma once

#include <string>

inline std::string BbsAnsiScreen() {
  static const char* kColours[] = {"\x1b[0;1;31m", "\x1b[33m",   "\x1b[1;44m", "\x1b[0;36m",
                                   "\x1b[37;40m",  "\x1b[1;32m", "\x1b[35m",   "\x1b[0m"};
  std::string s = "\x1b[2J\x1b[H";
  for (int row = 0; row < 24; ++row) {
    for (int i = 0; i < 10; ++i) {
      s += kColours[(row + i) % 8];
      s += "\xdb\xdb\xb2\xb1 Menu ";
    }
    s += "\x1b[K\r\n";
    if (row % 6 == 5) s += "\x1b[s\x1b[10;30H\xc9\xcd\xcd\xbb\x1b[u";
  }
  s += "\x1b[0mEscolha sua opcao: ";
  return s;
}
