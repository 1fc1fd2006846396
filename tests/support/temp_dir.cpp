/*
 * Creates a randomly named directory under the system's temporary path, switches into it, and on
 * destruction goes back and deletes it.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>

namespace support {

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("vorl-test-" + std::to_string(rd()));
    // False means the directory already exists, so another number is drawn.
    if (std::filesystem::create_directory(path_)) break;
  }
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Steps out before deleting; the error_code overloads report failures without throwing from the
  // destructor.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  auto p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace support
