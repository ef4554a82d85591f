#pragma once
// Names that read as one file and no other wherever they go: in a folder,
// in a file dialog's name box, on a command line.
#include <cstddef>
#include <string_view>

namespace nm::platform {

// The longest name a Linux file system takes, in bytes.
constexpr std::size_t kLongestFileName = 255;

// 1 to kLongestFileName ASCII letters, digits and ". _ - +", not beginning
// with "." (a hidden file, "." or "..") or "-" (an option). No separator,
// quote, blank, pattern, "~" or letter of another script, any of which a
// dialog or a reader could take for something else.
bool IsPlainFileName(std::string_view name);

}  // namespace nm::platform
