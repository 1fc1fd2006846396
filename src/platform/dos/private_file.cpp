/*
 * Creates or empties a file and closes it at once, leaving the caller to open it again by name.
 */
#include "platform/dos/private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/dos_file.h"

namespace platform {

int CreatePrivateFile(std::string_view dos_name) {
  std::string path = dos::HostPath(dos_name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    // With O_CREAT a missing file is no error, so ENOENT points to a missing directory on the way.
    if (errno == ENOENT) return dos::kPathNotFound;
    if (errno == EMFILE || errno == ENFILE) return dos::kTooManyOpenFiles;
    return dos::kAccessDenied;
  }
  ::close(fd);
  return dos::kOk;
}

}  // namespace platform
