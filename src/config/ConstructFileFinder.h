#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace nm::config {

// A name ending in ".txt" or ".dvcon", in any letter case.
bool IsConstructFileCandidate(std::string_view fileName);

// The version number a candidate's name carries, 0 when it carries none.
// The scan starts after the first lower-case 'v' of the name without its
// ending (at the first character when there is none) and runs over digits
// and '.'. Without a '.' in that run the number is 0; otherwise it is
// major x 1,000,000 + the decimal number read from just after the first '.'
// (a second '.' being its decimal point), so v1.2.3 gives 1,000,002.3,
// v2.10 2,000,010, v1.02 the same as v1.2, and v3 directly before the
// ending 3,000,000. Numbers are read in the C locale.
double ConstructFileVersion(std::string_view fileName);

// The construct file to fall back on in the folder: among the regular files
// that are candidates, those whose names begin with the product name (any
// letter case; an empty product matches every name) win over the others,
// whatever their numbers; within the winning group the highest version
// number wins. Names are taken in case-insensitive order, so of equal
// numbers the first in that order stays. Nothing when the winner's number
// is not above 0 or the folder cannot be listed.
std::optional<std::string> FindConstructFile(const std::string& folder, std::string_view productName);

}  // namespace nm::config
