// Files that hold secrets (the dialling directory keeps passwords in the clear, as its
// record layout requires) are created readable and writable by their owner only.
#pragma once

#include <string_view>

namespace platform {

// Creates the DOS-named file empty with owner-only permissions (or truncates an existing
// one, leaving its permissions to the owner's earlier choice). Answers a DOS error code.
int CreatePrivateFile(std::string_view dos_name);

}  // namespace platform
