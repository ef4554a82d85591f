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
// permissions under the umask. The bytes reach the disk before the rename
// and the rename after it, so a power cut leaves the old file or the new one,
// never an empty one. On failure error holds the system's reason; a failure
// before the rename leaves nothing behind, one of syncing the folder after it
// leaves the new file in place.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);

// Tests only: the call WriteWholeFile syncs a descriptor with, fsync() by
// default; nullptr restores that.
using SyncFunction = int (*)(int fd);
void SetWholeFileSync(SyncFunction sync);

}  // namespace nm::platform
