#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nm::platform {

// An INI text file handled the way the Windows private-profile functions
// handle one, so that files written by either side read the same on the
// other:
// - sections and keys are found ignoring ASCII letter case, the first of
//   duplicates wins, and blanks around names and values do not count;
// - a value is everything after the first "=" of its line; one wrapped in a
//   pair of matching quotes (" or ') is read without them;
// - lines end in CR LF, CR or LF; lines that are neither a section header nor
//   hold a key (blank lines, ";" comments, stray text) are kept as they are;
// - a write replaces an existing key's line in place, puts a new key after
//   the last non-blank line of its section and a new section at the end, with
//   no blank line before it; written lines end in CR LF, and a value is
//   written as given (a value holding CR LF thus ends its line early).
// Text is bytes: no code page is assumed. A UTF-8 byte-order mark at the
// start is skipped when reading and kept when writing.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string_view text);

    // Replaces the content by the file's; false with the system's reason
    // when it cannot be read.
    bool Load(const std::string& path, std::string& error);
    // Writes the content to path, whole or not at all.
    bool Save(const std::string& path, std::string& error) const;
    std::string Text() const;

    // The key's value, or nothing when the section, the key or its "=" is missing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // The key's value, else the default without its trailing blanks.
    std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

private:
    struct Line {
        std::string text;
        std::string end;  // "\r\n", "\r", "\n", or "" for a last line without one
    };

    static std::vector<Line> SplitLines(std::string_view text);
    // Index of the first header of the section, or -1.
    int FindSection(std::string_view section) const;
    // Index of the first line of the section holding the key, or -1.
    int FindKey(int header, std::string_view key) const;
    // One past the section's last line.
    int SectionEnd(int header) const;
    void Splice(int first, int count, std::string_view text);

    std::vector<Line> m_lines;
    bool m_byteOrderMark = false;
};

}  // namespace nm::platform
