/*
 * Turns a setting's ':'-separated item and value lists into the parts a combo box shows and the
 * values written back, and builds a setting's write line and range text. The display splits
 * (SplitItemList, SplitValueList) keep a trailing empty part, but SplitForSave drops it. This
 * matters because the display splits feed PositionForAnswer, while SplitForSave feeds
 * ValueForItem.
 */
#include "config/SettingValues.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "config/ConfigurationFile.h"

namespace nm::config {

namespace {

// The parts before each ':' and the rest after the last one, that rest left
// out when empty.
std::vector<std::string> SplitForSave(std::string_view list)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t colon = list.find(':'); colon != std::string_view::npos; colon = list.find(':', start)) {
        parts.emplace_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    // For example, "a:b:" gives {"a","b"}, where SplitItemList gives {"a","b",""}.
    if (start < list.size())
        parts.emplace_back(list.substr(start));
    return parts;
}

}  // namespace

std::vector<std::string> SplitItemList(std::string_view comboList)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t colon = comboList.find(':'); colon != std::string_view::npos; colon = comboList.find(':', start)) {
        items.emplace_back(comboList.substr(start, colon - start));
        start = colon + 1;
    }
    items.emplace_back(comboList.substr(start));
    return items;
}

std::vector<std::string> SplitValueList(std::string_view valueList, size_t itemCount)
{
    std::vector<std::string> values;
    if (valueList.empty() || itemCount == 0)
        return values;
    std::string_view rest = valueList;
    // Trace "1:2" with itemCount 3: k=0 takes "1", leaving "2"; k=1 finds no ':' and adds ""; then
    // the rest is added, giving {"1","","2"}.
    for (size_t k = 0; k + 1 < itemCount; ++k) {
        const size_t colon = rest.find(':');
        if (colon == std::string_view::npos) {
            values.emplace_back();
            continue;
        }
        values.emplace_back(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    values.emplace_back(rest);
    return values;
}

int PositionForAnswer(const std::string& answer, const std::vector<std::string>& values)
{
    if (values.empty()) {
        errno = 0;
        const long number = std::strtol(answer.c_str(), nullptr, 10);
        // strtol clamps an overflowing number to the long limits, so such an answer also lands
        // here when long is wider than int.
        if (number > INT_MAX || number < INT_MIN)
            return -1;  // far outside any list: selects nothing
        return static_cast<int>(number);
    }
    int position = 0;
    // The last match wins, so values {"0","1","0"} with answer "0" give 2.
    for (size_t k = 0; k < values.size(); ++k)
        if (values[k] == answer)
            position = static_cast<int>(k);
    return position;
}

std::string ValueForItem(const CSettingEntry& entry, const std::string& itemText)
{
    const auto items = SplitForSave(entry.m_szComboList);
    // With no matching item the position stays 0, so the first value is saved.
    size_t position = 0;
    for (size_t k = 0; k < items.size(); ++k)
        if (items[k] == itemText) {
            position = k;
            break;
        }
    if (entry.m_szValueList.empty())
        return std::to_string(position);
    const auto values = SplitForSave(entry.m_szValueList);
    if (values.empty())
        return {};
    // For example, values {"9600","19200"} at position 3 give "19200".
    return position < values.size() ? values[position] : values.back();
}

bool IsSendableCommand(std::string_view readCommand)
{
    // Only one final CR LF is excused; every other byte goes to HoldsControlByte.
    if (readCommand.ends_with("\r\n"))
        readCommand.remove_suffix(2);
    return !HoldsControlByte(readCommand);
}

std::string SaveLine(const CSettingEntry& entry, const std::string& value)
{
    const std::string& command = entry.m_szCommand;
    // With no CR the whole command is kept, so "AT+BAUD\r\n" with "9600" gives "AT+BAUD=9600\r\n".
    return command.substr(0, command.find('\r')) + "=" + value + "\r\n";
}

std::string RangeText(const CSettingEntry& entry)
{
    // Only the lower bound is tested, so a lower bound with an empty upper one gives "5 ~ ".
    if (entry.m_szRangeMin.empty())
        return {};
    return entry.m_szRangeMin + " ~ " + entry.m_szRangeMax;
}

}  // namespace nm::config
