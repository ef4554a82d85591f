#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/ConstructFileNameRule.h"

namespace nm::config {

// The construct file of a module's identity: product "_" version ".dvcon",
// from the answers as they came, "ERROR" and empty ones included. The page
// remembers this name and configuration files carry it, so it is built
// whatever the answers are; whether a file of that name may be opened is
// IsSafeConstructFileName's judgement. The only place such a name is made.
std::string BuildConstructFileName(std::string_view product, std::string_view version);

// Whether a name may be opened, so that no module answer can steer which
// file is read. The download of construct files keeps to the same rule.
using nm::platform::IsSafeConstructFileName;

// The construct file of that name in the folder: the exact name first, else
// the first regular file (in byte order of the names) whose name equals it
// ignoring ASCII letter case, since construct files come from a system
// whose file names ignore case. Nothing for an unsafe name or no match.
std::optional<std::string> ResolveConstructFilePath(const std::string& folder, std::string_view name);

// ASCII letter case ignored; bytes outside A-Z compare as they are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool LessIgnoringCase(std::string_view a, std::string_view b);

}  // namespace nm::config
