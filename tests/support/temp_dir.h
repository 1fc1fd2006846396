// A fresh scratch directory for one test, made the current directory while it lives
// (the program keeps its files in the current directory), removed afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file (relative to the directory) with the given bytes.
  void Write(const std::string& name, const std::string& bytes) const;
  // The bytes of a file, or "" when it is missing.
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace support
