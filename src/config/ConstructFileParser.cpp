#include "config/ConstructFileParser.h"

#include <climits>
#include <string>

namespace nm::config {
namespace {

constexpr auto npos = std::string_view::npos;

bool Holds(std::string_view text, std::string_view what) { return text.find(what) != npos; }

// The rest up to its first ';'; with no ';' left there is no element.
std::string_view Element(std::string_view rest)
{
    const auto semicolon = rest.find(';');
    return semicolon == npos ? std::string_view{} : rest.substr(0, semicolon);
}

void Pass(std::string_view& rest)
{
    const auto semicolon = rest.find(';');
    if (semicolon != npos)
        rest.remove_prefix(semicolon + 1);
}

// Construct files are written with one blank after '=' ("Range = 11"), and
// the character after '=' is skipped whatever it is. Without '=' the first
// character is skipped all the same.
std::string ValueOf(std::string_view element)
{
    const auto equals = element.find('=');
    const size_t start = equals == npos ? 1 : equals + 2;
    return start >= element.size() ? std::string() : std::string(element.substr(start));
}

int TypeCode(std::string_view type)
{
    if (Holds(type, "10"))
        return SETTING_TYPE_10;
    if (Holds(type, "16"))
        return SETTING_TYPE_16;
    if (Holds(type, "String"))
        return SETTING_TYPE_STRING;
    if (Holds(type, "Get"))
        return SETTING_TYPE_GET;
    return 0;
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Leading blanks, an optional sign, then digits; 0 without digits. Clamped
// rather than overflowing.
int DecimalPrefix(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The number between the first '(' and the first ')' of the type element;
// a '(' that stands after the first ')' gives 0.
int TypeLength(std::string_view type)
{
    const auto close = type.find(')');
    const std::string_view head = close == npos ? std::string_view{} : type.substr(0, close);
    const auto open = head.find('(');
    return open == npos ? 0 : DecimalPrefix(head.substr(open + 1));
}

std::string Description(std::string_view element)
{
    const auto lt = element.find('<');
    const std::string_view after = lt == npos ? element : element.substr(lt + 1);
    const auto gt = after.find('>');
    return gt == npos ? std::string() : std::string(after.substr(0, gt));
}

}  // namespace

ConstructFileContent ParseConstructText(std::string_view text, bool remoteMode)
{
    ConstructFileContent content;
    std::string_view rest = text;
    std::string_view previousCategory;

    while (!rest.empty()) {
        const auto bracket = rest.find('[');
        if (bracket == npos)
            break;
        rest.remove_prefix(bracket + 1);

        CSettingEntry entry;
        const auto slash = rest.find('/');
        const std::string_view category = slash == npos ? std::string_view{} : rest.substr(0, slash);
        if (slash != npos)
            rest.remove_prefix(slash + 1);
        if (category != previousCategory)
            ++content.nCategoryCount;
        previousCategory = category;
        entry.m_szCategory = category;

        const auto close = rest.find(']');
        if (close != npos) {
            entry.m_szName = rest.substr(0, close);
            rest.remove_prefix(close + 1);
        }

        const std::string_view type = Element(rest);
        Pass(rest);
        entry.m_nType = TypeCode(type);
        if (Holds(type, "(")) {
            entry.m_nLength = TypeLength(type);
        } else if (entry.m_nType == SETTING_TYPE_10 && Holds(Element(rest), "Combo_list")) {
            entry.m_szComboList = ValueOf(Element(rest));
            Pass(rest);
            if (Holds(Element(rest), "Value_list")) {
                entry.m_szValueList = ValueOf(Element(rest));
                Pass(rest);
            }
        }

        if (Holds(Element(rest), "Range")) {
            entry.m_szRangeMin = ValueOf(Element(rest));
            Pass(rest);
            entry.m_szRangeMax = ValueOf(Element(rest));
            Pass(rest);
        }

        entry.m_szDescription = Description(Element(rest));
        Pass(rest);

        // The command element stays in the rest: the next record's '[' is
        // looked for from there on.
        entry.m_szCommand = ValueOf(Element(rest)) + "\r\n";

        const bool skipped = remoteMode && category == "Security Settings";
        if (!skipped && content.settings.size() < static_cast<size_t>(MAX_SETTINGS))
            content.settings.push_back(std::move(entry));
    }
    return content;
}

}  // namespace nm::config
