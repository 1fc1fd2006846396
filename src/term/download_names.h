// What a download may create: never one of the program's own files (settings, dialling
// directory, help and manual, chat files, the test file, the executables), whatever the
// download directory and in any case, and never a name that starts with a dot (the host's
// hidden files: shell start-up files and the like).
#pragma once

#include <string_view>

#include "xfer/protocol.h"

namespace term {

bool IsProtectedDownloadName(std::string_view file_name);
// The engines' accept-file hook for every download: refuses protected names.
bool AcceptDownload(xfer::Protocol& engine);
// The same for a Zmodem download, which then gives an old message packet a new name when
// the setup asks for that.
bool AcceptZmodemDownload(xfer::Protocol& engine);
// The file, beside the downloads, that lists the downloads left incomplete.
inline constexpr std::string_view kPartialRecordName = ".vorlink-partial";

}  // namespace term
