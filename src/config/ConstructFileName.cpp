#include "config/ConstructFileName.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/AsciiCase.h"

namespace nm::config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = ".dvcon";

bool HoldsControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// A backslash is no separator here, but a name holding one is no construct
// file either, and refusing it keeps the rule the same on every system.
bool IsPlainEntryText(std::string_view text)
{
    return text.find_first_of("/\\") == std::string_view::npos && text.find("..") == std::string_view::npos &&
           !HoldsControlByte(text);
}

bool IsRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return nm::platform::EqualsIgnoringAsciiCase(a, b); }

bool LessIgnoringCase(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        using nm::platform::AsciiLower;
        return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
    });
}

std::string BuildConstructFileName(std::string_view product, std::string_view version)
{
    std::string name;
    name.append(product).append("_").append(version).append(kExtension);
    return name;
}

bool IsSafeConstructFileName(std::string_view name)
{
    if (name.empty() || name == "." || !IsPlainEntryText(name))
        return false;
    if (!name.ends_with(kExtension))
        return true;
    const std::string_view stem = name.substr(0, name.size() - kExtension.size());
    // The product may hold '_' itself, so only the ends can be judged.
    return !stem.starts_with("_") && !stem.starts_with("ERROR_") && !stem.ends_with("_") &&
           !stem.ends_with("_ERROR");
}

std::optional<std::string> ResolveConstructFilePath(const std::string& folder, std::string_view name)
{
    if (!IsSafeConstructFileName(name))
        return std::nullopt;
    const fs::path exact = fs::path(folder) / fs::path(std::string(name));
    if (IsRegularFile(exact))
        return exact.string();

    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> matches;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string entry = it->path().filename().string();
        if (EqualsIgnoringCase(entry, name) && IsRegularFile(it->path()))
            matches.push_back(entry);
    }
    if (matches.empty())
        return std::nullopt;
    std::sort(matches.begin(), matches.end());
    return (fs::path(folder) / matches.front()).string();
}

}  // namespace nm::config
