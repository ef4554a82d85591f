/*
 * Turns a filter of the '|'-separated label and pattern form into entries, and those entries into
 * Qt's name-filter string. Parsing splits on '|' first, then each pattern field on ';'.
 */
#include "platform/FileFilter.h"

namespace nm::platform {
namespace {

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto pos = text.find(separator, start);
        // Every separator yields a part, empty ones included: "a||b" gives "a", "" and "b", and an
        // empty text gives one empty part.
        parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            return parts;
        start = pos + 1;
    }
}

}  // namespace

std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter)
{
    std::vector<FileFilterEntry> entries;
    const auto parts = Split(filter, '|');
    // Parts are read in label and pattern pairs; for "A|*.a||" the parts are "A", "*.a", "" and
    // "", so the second pair ends the loop, and an unpaired last part is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty())
            break;  // the "||" that ends the filter
        FileFilterEntry entry;
        entry.label = parts[i];
        for (auto& pattern : Split(parts[i + 1], ';')) {
            // Skips the empty piece a stray or trailing ';' leaves.
            if (pattern.empty())
                continue;
            entry.patterns.push_back(pattern == "*.*" ? std::string("*") : pattern);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string ToQtNameFilter(const std::string& filter)
{
    std::string result;
    for (const auto& entry : ParseFileFilter(filter)) {
        if (!result.empty())
            result += ";;";
        std::string label = entry.label;
        // Qt reads the patterns from the last parentheses of the label.
        const auto open = label.rfind('(');
        // "Firmware Files (*.ebl)" with patterns "*.ebl" is cut to "Firmware Files" and rebuilt as
        // "Firmware Files (*.ebl)".
        if (open != std::string::npos)
            label = label.substr(0, open);
        while (!label.empty() && label.back() == ' ')
            label.pop_back();
        result += label + " (";
        for (size_t i = 0; i < entry.patterns.size(); ++i)
            result += (i ? " " : "") + entry.patterns[i];
        result += ")";
    }
    return result;
}

}  // namespace nm::platform
