/*
 * Keeps an INI file as a list of lines, each with its own ending, so a file read and written back
 * unchanged comes out byte for byte the same. Lookups parse lines as needed: FindSection finds the
 * first header with the name, SectionEnd bounds its lines at the next header, and FindKey searches
 * only there. Each write goes through Splice, which replaces or inserts whole lines split from new
 * text, so the lines it does not touch keep their bytes.
 */
#include "platform/IniFile.h"

#include "platform/AsciiCase.h"
#include "platform/WholeFile.h"

namespace nm::platform {
namespace {

constexpr std::string_view kBlanks = " \t\v\f";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Strips spaces, tabs, vertical tabs and form feeds from both ends, and an all-blank text gives an
// empty view. CR and LF are not blanks because lines are split on them first.
std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

// The name between "[" and the first "]" of a header line.
std::optional<std::string_view> HeaderName(std::string_view line)
{
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() != '[')
        return std::nullopt;
    // Text after the bracket is ignored, so "[ Net ] x" gives "Net"; a line with "[" but no "]" is
    // not a header.
    const auto close = text.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(text.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::optional<std::string_view> value;  // nothing for a line without "="
};

// Blank lines, ";" comments and headers hold no key. Otherwise the key is the trimmed text before
// the first "=" and the value is the trimmed rest, so " a = b=c " gives key "a" and value "b=c"; a
// line without "=" still names a key.
std::optional<KeyLine> ParseKeyLine(std::string_view line)
{
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';' || HeaderName(text))
        return std::nullopt;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return KeyLine{text, std::nullopt};
    return KeyLine{Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

std::string_view Unquote(std::string_view value)
{
    // Both ends must hold the same quote: 'x' gives x, while "x' and a lone quote stay as they
    // are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

IniFile::IniFile(std::string_view text)
{
    // The mark is taken out of the lines and remembered, so Text writes it back in front.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        m_byteOrderMark = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    m_lines = SplitLines(text);
}

bool IniFile::Load(const std::string& path, std::string& error)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes, error))
        return false;
    *this = IniFile(bytes);
    return true;
}

bool IniFile::Save(const std::string& path, std::string& error) const
{
    return WriteWholeFile(path, Text(), error);
}

std::string IniFile::Text() const
{
    std::string text = m_byteOrderMark ? std::string(kByteOrderMark) : std::string();
    for (const Line& line : m_lines)
        text += line.text + line.end;
    return text;
}

std::vector<IniFile::Line> IniFile::SplitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // CR LF counts as one ending. "a\r\nb\rc" gives ("a","\r\n"), ("b","\r"), ("c",""); a text
        // that ends in a line break makes no empty last line, and an empty text makes no lines.
        const auto stop = text.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) {
            lines.push_back({std::string(text.substr(start)), ""});
            break;
        }
        const std::size_t endLength = (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') ? 2 : 1;
        lines.push_back({std::string(text.substr(start, stop - start)), std::string(text.substr(stop, endLength))});
        start = stop + endLength;
    }
    return lines;
}

int IniFile::FindSection(std::string_view section) const
{
    section = Trim(section);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const auto name = HeaderName(m_lines[i].text);
        if (name && SameName(*name, section))
            return static_cast<int>(i);
    }
    return -1;
}

int IniFile::SectionEnd(int header) const
{
    // Stops at the next header line or at the number of lines. Keys under a later header with the
    // same name are therefore never searched.
    int i = header + 1;
    while (i < static_cast<int>(m_lines.size()) && !HeaderName(m_lines[i].text))
        ++i;
    return i;
}

int IniFile::FindKey(int header, std::string_view key) const
{
    key = Trim(key);
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const auto parsed = ParseKeyLine(m_lines[i].text);
        if (parsed && SameName(parsed->key, key))
            return i;
    }
    return -1;
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const
{
    const int header = FindSection(section);
    if (header < 0)
        return std::nullopt;
    const int line = FindKey(header, key);
    if (line < 0)
        return std::nullopt;
    const auto parsed = ParseKeyLine(m_lines[line].text);
    // FindKey returned a line that ParseKeyLine accepts, so parsed is set; a key line without "="
    // gives nothing.
    if (!parsed->value)
        return std::nullopt;
    return std::string(Unquote(*parsed->value));
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    if (auto value = Find(section, key))
        return *value;
    // Only trailing blanks go: "  x \t" becomes "  x", and an all-blank default becomes empty.
    const auto last = defaultValue.find_last_not_of(kBlanks);
    return std::string(last == std::string_view::npos ? std::string_view() : defaultValue.substr(0, last + 1));
}

void IniFile::Splice(int first, int count, std::string_view text)
{
    // A line that had no end of its own gets one before anything follows it.
    if (first > 0 && m_lines[first - 1].end.empty())
        m_lines[first - 1].end = "\r\n";
    std::vector<Line> added = SplitLines(text);
    m_lines.erase(m_lines.begin() + first, m_lines.begin() + first + count);
    m_lines.insert(m_lines.begin() + first, added.begin(), added.end());
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    section = Trim(section);
    key = Trim(key);
    const int header = FindSection(section);
    if (header < 0) {
        // An unknown section is added at the end with its key. When the last line has no ending,
        // Splice gives it one first.
        Splice(static_cast<int>(m_lines.size()), 0,
               "[" + std::string(section) + "]\r\n" + std::string(key) + "=" + std::string(value) + "\r\n");
        return;
    }
    const int existing = FindKey(header, key);
    if (existing >= 0) {
        // The key keeps the spelling it has in the file.
        const std::string name(ParseKeyLine(m_lines[existing].text)->key);
        // The whole line is replaced and its old ending becomes CR LF; a key line without "=" gets
        // one.
        Splice(existing, 1, name + "=" + std::string(value) + "\r\n");
        return;
    }
    int last = header;
    const int end = SectionEnd(header);
    // Comments and stray text count as non-blank, so a new key goes after them but before the
    // blank lines that close the section: in "[s]", "a=1", "", "[t]" it lands at index 2.
    for (int i = header + 1; i < end; ++i)
        if (!Trim(m_lines[i].text).empty())
            last = i;
    Splice(last + 1, 0, std::string(key) + "=" + std::string(value) + "\r\n");
}

}  // namespace nm::platform
