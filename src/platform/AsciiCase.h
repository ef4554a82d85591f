#pragma once
// Letter case of ASCII only: file names, setting names and module answers
// are bytes, and a UTF-8 sequence is never touched.
#include <algorithm>
#include <string_view>

namespace nm::platform {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

constexpr bool EndsIgnoringAsciiCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && EqualsIgnoringAsciiCase(text.substr(text.size() - end.size()), end);
}

}  // namespace nm::platform
