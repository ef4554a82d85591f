#pragma once
#include <string>
#include <string_view>

namespace nm::platform {

// Reads a regular file whole. On failure error holds the system's reason.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// Writes bytes to path whole or not at all: they go to a temporary file in
// the same folder that then replaces path. An existing regular file keeps
// its permission bits (0777, no special bits); anything else there, a
// symbolic link included, is replaced by a new file with the usual
// permissions under the umask. On failure nothing is left behind and error
// holds the system's reason.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace nm::platform
