#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace nm::config {

// A module's answer fit to become part of a file name: not empty, not the
// command engine's "ERROR", and free of path separators, ".." and control
// bytes, so that no answer can steer which file is read.
bool IsUsableIdentityPart(std::string_view part);

// The construct file of a module's identity: product "_" version ".dvcon",
// or nothing when either part is unusable or the name is one that
// IsSafeConstructFileName refuses. The only place such a name is made.
std::optional<std::string> BuildConstructFileName(std::string_view product, std::string_view version);

// The same judgement on a name already built: one plain entry of the folder
// (no separator, no "..", no control byte), and when it has the construct
// file's shape, neither part empty nor "ERROR".
bool IsSafeConstructFileName(std::string_view name);

// The construct file of that name in the folder: the exact name first, else
// the first regular file (in byte order of the names) whose name equals it
// ignoring ASCII letter case, since construct files come from a system
// whose file names ignore case. Nothing for an unsafe name or no match.
std::optional<std::string> ResolveConstructFilePath(const std::string& folder, std::string_view name);

// ASCII letter case ignored; bytes outside A-Z compare as they are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool LessIgnoringCase(std::string_view a, std::string_view b);

}  // namespace nm::config
