/*
 * Chooses a fallback construct file from a folder listing. FindConstructFile keeps the regular
 * files whose names end in ".txt" or ".dvcon", sorts them, and ranks each one first by the product
 * prefix and then by ConstructFileVersion. ConstructFileVersion finds the version run after the
 * 'v' and folds two LeadingDecimal reads into one double, so versions compare as plain numbers.
 */
#include "config/ConstructFileFinder.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/ConstructFileName.h"
#include "platform/AsciiCase.h"

namespace nm::config {
namespace {

namespace fs = std::filesystem;

// The minor part is added unscaled, so v1.5 gives 1,000,005.
constexpr double kMajorWeight = 1000000.0;

// The ending's length, which is then cut from the name; 0 means the name is no candidate ("a.TXT"
// gives 4).
size_t CandidateEndingLength(std::string_view fileName)
{
    if (nm::platform::EndsIgnoringAsciiCase(fileName, ".txt"))
        return 4;
    if (nm::platform::EndsIgnoringAsciiCase(fileName, ".dvcon"))
        return 6;
    return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The same set isspace has in the C locale: space, tab, LF, VT, FF and CR.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal floating-point number at the start of text, read the way the C
// library reads one in the C locale (blanks, sign, digits, '.', exponent),
// 0 when none stands there. Only decimal notation counts: "inf", "nan" and
// hexadecimal forms are no version.
double LeadingDecimal(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::string_view number = text.substr(i);
    // from_chars takes neither leading blanks nor '+', so both are handled above; requiring a
    // digit or '.' here also keeps out the "inf" and "nan" that from_chars would accept.
    if (number.empty() || !(IsDigit(number[0]) || number[0] == '.'))
        return 0.0;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                           std::chars_format::general);
    (void)end;
    // Anything after the number is ignored ("2.3.dvcon" reads 2.3); a lone "." or a value out of
    // range gives 0.
    if (ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

bool HasProductPrefix(std::string_view fileName, std::string_view product)
{
    return fileName.size() >= product.size() && EqualsIgnoringCase(fileName.substr(0, product.size()), product);
}

}  // namespace

bool IsConstructFileCandidate(std::string_view fileName) { return CandidateEndingLength(fileName) != 0; }

double ConstructFileVersion(std::string_view fileName)
{
    // The 'v' is looked for only before the ending, since ".dvcon" holds a 'v' of its own.
    const std::string_view stem = fileName.substr(0, fileName.size() - CandidateEndingLength(fileName));
    const auto v = stem.find('v');
    const size_t start = v == std::string_view::npos ? 0 : v + 1;

    // The run may reach into the ending: in "v3.dvcon" the ending's '.' is
    // the first '.'.
    size_t firstDot = std::string_view::npos;
    for (size_t i = start; i < fileName.size() && (IsDigit(fileName[i]) || fileName[i] == '.'); ++i) {
        if (fileName[i] == '.') {
            firstDot = i;
            break;
        }
    }
    if (firstDot == std::string_view::npos)
        return 0.0;
    // Tracing "P_v1.2.3.dvcon": start is 4, firstDot is 5, the major "1" gives 1, the rest
    // "2.3.dvcon" gives 2.3, so the total is 1,000,002.3. An empty major, as in "v.5", gives 0.
    const double major = LeadingDecimal(fileName.substr(start, firstDot - start));
    return major * kMajorWeight + LeadingDecimal(fileName.substr(firstDot + 1));
}

std::optional<std::string> FindConstructFile(const std::string& folder, std::string_view productName)
{
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> names;
    // An error partway through the listing gives nothing at all, rather than a pick from part of
    // the folder.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return std::nullopt;
        std::string name = it->path().filename().string();
        // typeEc is not checked: an entry whose type cannot be read counts as not regular.
        std::error_code typeEc;
        if (IsConstructFileCandidate(name) && it->is_regular_file(typeEc))
            names.push_back(std::move(name));
    }
    // The listing order of the file system is arbitrary; ties must not be.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Case-insensitive order, with names equal apart from case ordered by bytes, so the result
        // never depends on the listing.
        if (LessIgnoringCase(a, b))
            return true;
        return !LessIgnoringCase(b, a) && a < b;
    });

    double bestNumber = 0.0;
    bool bestPrefixed = false;
    const std::string* best = nullptr;
    for (const std::string& name : names) {
        const bool prefixed = HasProductPrefix(name, productName);
        const double number = ConstructFileVersion(name);
        // The first prefixed name takes over whatever its number, so when every prefixed name has
        // number 0 the result is nothing, even if unprefixed names carry versions. A strict '>'
        // keeps the earliest of equal numbers.
        if ((number > bestNumber && prefixed == bestPrefixed) || (prefixed && !bestPrefixed)) {
            bestNumber = number;
            bestPrefixed = prefixed;
            best = &name;
        }
    }
    if (best == nullptr || !(bestNumber > 0.0))
        return std::nullopt;
    return (fs::path(folder) / *best).string();
}

}  // namespace nm::config
