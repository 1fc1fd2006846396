// Text files the viewer reads (vl.hlp, vorli.doc, any file named to vorlview): whatever
// the bytes, every line comes out at most 80 characters long, without line-end bytes, and
// reading ends.
// fuzz-sources: src/platform/dos/dos_file.cpp src/platform/dos/own_executable.cpp src/platform/dos/program_data.cpp
// src/viewer/text_reader.cpp
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "viewer/text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = (std::filesystem::temp_directory_path() / "vorl_text_reader_fuzz.txt").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  viewer::TextReader reader;
  if (!reader.Open(path)) std::abort();
  std::string line;
  std::size_t lines = 0;
  while (reader.ReadLine(&line, 80)) {
    if (line.size() > 80 || line.find_first_of("\r\n") != std::string::npos) std::abort();
    if (++lines > size) std::abort();  // each line takes at least one byte
  }
  return 0;
}
