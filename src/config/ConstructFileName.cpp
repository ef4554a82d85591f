/*
 * Turns a module's identity into a construct-file path. BuildConstructFileName joins product, "_",
 * version and ".dvcon". ResolveConstructFilePath refuses names that IsSafeConstructFileName
 * rejects, tries the exact name, and lists the folder only when that is not a regular file. The
 * case helpers here also order and match names for the finder.
 */
#include "config/ConstructFileName.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/AsciiCase.h"

namespace nm::config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = ".dvcon";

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
        // The unsigned compare puts bytes above 0x7F after the letters; "a" sorts before "B"
        // because 'b' is greater than 'a'.
        return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
    });
}

std::string BuildConstructFileName(std::string_view product, std::string_view version)
{
    std::string name;
    // Product "NM200" with version "1.4" gives "NM200_1.4.dvcon".
    name.append(product).append("_").append(version).append(kExtension);
    return name;
}

std::optional<std::string> ResolveConstructFilePath(const std::string& folder, std::string_view name)
{
    // Checked before any path is built, so an unsafe name never reaches the file system.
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
        // Unlike the finder, an error partway through the listing keeps the matches found so far.
        if (ec)
            break;
        const std::string entry = it->path().filename().string();
        if (EqualsIgnoringCase(entry, name) && IsRegularFile(it->path()))
            matches.push_back(entry);
    }
    if (matches.empty())
        return std::nullopt;
    // Byte order means "ABC.dvcon" wins over "abc.dvcon" whatever order the listing gave them in.
    std::sort(matches.begin(), matches.end());
    return (fs::path(folder) / matches.front()).string();
}

}  // namespace nm::config
