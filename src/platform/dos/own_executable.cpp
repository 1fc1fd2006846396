/*
 * Both functions go through the /proc/self/exe link, so the result does not depend on how the
 * program was started.
 */
#include "platform/dos/own_executable.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

bool ReadOwnExecutable(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      // Bytes read before the error stay in the vector; only the result tells a partial copy from
      // a whole one.
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}

std::string OwnExecutableDirectory() {
  char path[PATH_MAX];
  // readlink writes no terminator, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  const std::string exe(path, static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : exe.substr(0, slash);
}

}  // namespace platform
