/*
 * Accepts a name only if it is non-empty, within kLongestFileName bytes, starts with neither "."
 * nor "-", and uses only the listed ASCII characters.
 */
#include "platform/PlainFileName.h"

#include <algorithm>

namespace nm::platform {

bool IsPlainFileName(std::string_view name)
{
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
               || c == '-' || c == '+';
    };
    return !name.empty() && name.size() <= kLongestFileName && name.front() != '.' && name.front() != '-'
           && std::all_of(name.begin(), name.end(), plain);
}

}  // namespace nm::platform
