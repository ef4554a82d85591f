#include "platform/ConstructFileNameRule.h"

#include <algorithm>

#include "platform/AsciiCase.h"

namespace nm::platform {
namespace {

constexpr std::string_view kExtension = ".dvcon";

bool HoldsControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// A backslash or a colon is no separator here, but a name holding one is no
// construct file either, and refusing it keeps the rule the same on every
// system.
bool IsPlainEntryText(std::string_view text)
{
    return text.find_first_of("/\\:") == std::string_view::npos && text.find("..") == std::string_view::npos &&
           !HoldsControlByte(text);
}

}  // namespace

bool IsSafeConstructFileName(std::string_view name)
{
    if (name.empty() || name == "." || !IsPlainEntryText(name))
        return false;
    if (!EndsIgnoringAsciiCase(name, kExtension))
        return true;
    const std::string_view stem = name.substr(0, name.size() - kExtension.size());
    // The product may hold '_' itself, so only the ends can be judged.
    return !stem.empty() && !stem.starts_with("_") && !stem.starts_with("ERROR_") && !stem.ends_with("_") &&
           !stem.ends_with("_ERROR");
}

}  // namespace nm::platform
