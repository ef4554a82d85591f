/*
 * Turns a construct file's CSettingEntry list into settings on a ModuleSimulator. The constructor
 * reads the file once; DefineOn and DefineOnRemote then walk the entries, derive each name with
 * SettingName, skip entries without one, and define the setting with a start value from StartValue
 * and a rule from Rule. DefaultValue and Rule read the combo list through the same SplitItemList
 * and SplitValueList calls, so a listed setting's default comes from the same value list its rule
 * accepts.
 */
#include "ConstructFileModule.h"

#include <algorithm>
#include <stdexcept>

#include "config/ConstructFileReader.h"
#include "config/SettingValues.h"

namespace nm::sim {

namespace {

// Accepts only a whole decimal text: "10" gives 10, while "10k" and "0x10" give nullopt because
// stol stops early; an out-of-range number throws and also gives nullopt.
std::optional<long> DecimalBound(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    size_t used = 0;
    try {
        const long value = std::stol(text, &used, 10);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// A register the module already has (its identity, its node name, its
// node type) keeps its value when the setting is free text or read-only,
// or when the setting would take that value.
std::string StartValue(const CSettingEntry& entry, const std::string& current)
{
    // Free text has neither a combo list nor a lower bound, so its rule holds at most an upper
    // bound.
    const bool freeText = entry.m_szComboList.empty() && entry.m_szRangeMin.empty();
    // An empty current value never counts, so a setting the module lacks starts at DefaultValue.
    if (!current.empty()
        && (freeText || entry.m_nType == SETTING_TYPE_GET || AtModule::Allows(ConstructFileModule::Rule(entry), current)))
        return current;
    return ConstructFileModule::DefaultValue(entry);
}

}  // namespace

ConstructFileModule::ConstructFileModule(const std::string& path)
{
    auto result = nm::config::ReadConstructFile(path, false);
    if (result.status != nm::config::ConstructFileStatus::Read)
        throw std::runtime_error("construct file not readable: " + path);
    m_settings = std::move(result.content.settings);
}

std::string ConstructFileModule::SettingName(const CSettingEntry& entry)
{
    // Only the first line of the command counts and leading spaces go: " AT+NODENAME\r\n" gives
    // "NODENAME", while "AT+", "AT+ID=1" and non-"AT+" commands give empty.
    std::string command = entry.m_szCommand.substr(0, entry.m_szCommand.find_first_of("\r\n"));
    while (!command.empty() && command.front() == ' ')
        command.erase(command.begin());
    if (!StartsWithNoCase(command, "AT+") || command.size() == 3 || command.find('=') != std::string::npos)
        return {};
    return command.substr(3);
}

std::string ConstructFileModule::DefaultValue(const CSettingEntry& entry)
{
    if (!entry.m_szComboList.empty()) {
        const auto items = nm::config::SplitItemList(entry.m_szComboList);
        const auto values = nm::config::SplitValueList(entry.m_szValueList, items.size());
        // With items but no values, "0" is the first index that Rule falls back to.
        return values.empty() ? "0" : values.front();
    }
    if (!entry.m_szRangeMin.empty())
        return entry.m_szRangeMin;
    // A hexadecimal setting (a network key) holds as many digits as its
    // length asks for.
    if (entry.m_nType == SETTING_TYPE_16) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string value;
        // At least one digit even for length 0; length 18 gives "0123456789ABCDEF01".
        for (int i = 0; i < std::max(entry.m_nLength, 1); ++i)
            value += kDigits[i % 16];
        return value;
    }
    // Neither list, bound nor hexadecimal type: a fixed placeholder, which free-text rules accept.
    return "VALUE";
}

SettingRule ConstructFileModule::Rule(const CSettingEntry& entry)
{
    SettingRule rule;
    rule.readOnly = entry.m_nType == SETTING_TYPE_GET;
    if (!entry.m_szComboList.empty()) {
        const auto items = nm::config::SplitItemList(entry.m_szComboList);
        // A value list takes precedence; without one, the allowed values are the item positions
        // "0", "1" and on.
        rule.allowed = nm::config::SplitValueList(entry.m_szValueList, items.size());
        if (rule.allowed.empty())
            for (size_t k = 0; k < items.size(); ++k)
                rule.allowed.push_back(std::to_string(k));
    } else if (entry.m_nType != SETTING_TYPE_16) {
        // Hexadecimal bounds (type 16) are not numbers the rule can check.
        rule.min = DecimalBound(entry.m_szRangeMin);
        // A missing or non-decimal bound stays unset, leaving that side unchecked.
        rule.max = DecimalBound(entry.m_szRangeMax);
    }
    return rule;
}

void ConstructFileModule::DefineOn(ModuleSimulator& sim) const
{
    for (const CSettingEntry& entry : m_settings) {
        const std::string name = SettingName(entry);
        if (name.empty())
            continue;
        sim.DefineSetting(name, StartValue(entry, sim.Register(name)), Rule(entry));
    }
}

void ConstructFileModule::DefineOnRemote(ModuleSimulator& sim, const std::string& address) const
{
    // The remote is added first, so RemoteRegister and DefineRemoteSetting address an existing
    // module.
    sim.AddRemote(address);
    for (const CSettingEntry& entry : m_settings) {
        const std::string name = SettingName(entry);
        if (name.empty())
            continue;
        sim.DefineRemoteSetting(address, name, StartValue(entry, sim.RemoteRegister(address, name)), Rule(entry));
    }
}

}  // namespace nm::sim
