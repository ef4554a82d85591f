/*
 * Simulates an AT command set as a map from upper-cased names to entries: registers carry only a
 * value, settings also a default and a SettingRule. Answer handles the fixed commands, the AT&F
 * reset, reads of "AT+NAME" and writes of "AT+NAME=value", checking writes with Allows. Scripted
 * replies sit in separate per-line queues consumed by TakeScript; Answer itself never looks at
 * them.
 */
#include "AtModule.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace nm::sim {

std::string ToUpper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return ToUpper(a) == ToUpper(b); }

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Keeps any default and rule already defined, so this write bypasses a setting's rule; an unknown
// name becomes a plain register.
void AtModule::SetRegister(const std::string& name, const std::string& value) { m_entries[ToUpper(name)].value = value; }

std::optional<std::string> AtModule::Register(const std::string& name) const
{
    const auto it = m_entries.find(ToUpper(name));
    if (it == m_entries.end())
        return std::nullopt;
    return it->second.value;
}

void AtModule::DefineSetting(const std::string& name, const std::string& defaultValue, const SettingRule& rule)
{
    m_entries[ToUpper(name)] = Entry{defaultValue, defaultValue, rule};
}

void AtModule::Script(const std::string& commandLine, const Reply& reply) { m_scripts[commandLine].push_back(reply); }

void AtModule::ClearScripts() { m_scripts.clear(); }

std::optional<Reply> AtModule::TakeScript(const std::string& commandLine)
{
    const auto it = m_scripts.find(commandLine);
    if (it == m_scripts.end())
        return std::nullopt;
    auto& queue = it->second;
    // A reply whose times reached 0 is dropped; a negative times is never decremented, so that
    // reply repeats forever.
    while (!queue.empty() && queue.front().times == 0)
        queue.pop_front();
    if (queue.empty())
        return std::nullopt;
    Reply reply = queue.front();
    if (queue.front().times > 0)
        --queue.front().times;
    return reply;
}

bool AtModule::Allows(const SettingRule& rule, const std::string& value)
{
    if (rule.readOnly)
        return false;
    if (rule.min || rule.max) {
        // The prefix counts only with a digit after it: "0x1F" parses "1F" in base 16, while "0x"
        // alone is read as decimal and fails at the 'x'.
        const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
        const char* digits = value.c_str() + (hex ? 2 : 0);
        // strtol would skip leading spaces and take an empty text as 0, so both are refused here;
        // a sign is still accepted.
        if (*digits == '\0' || std::isspace(static_cast<unsigned char>(*digits)))
            return false;
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(digits, &end, hex ? 16 : 10);
        if (errno != 0 || *end != '\0')
            return false;
        // With min 1 and max 10, "0xA" gives 10 and passes while "11" fails.
        if ((rule.min && number < *rule.min) || (rule.max && number > *rule.max))
            return false;
    }
    // Compared exactly: with allowed {"1"}, "01" is refused even if it is within the range.
    if (!rule.allowed.empty() && std::find(rule.allowed.begin(), rule.allowed.end(), value) == rule.allowed.end())
        return false;
    return true;
}

std::string AtModule::Answer(const std::string& commandLine, UnknownAnswer unknown)
{
    const std::string unknownReply = unknown == UnknownAnswer::Ok ? OkReply() : ErrorReply();
    const std::string upper = ToUpper(commandLine);
    if (upper == "AT" || upper == "ATZ" || upper == "ATR1" || upper == "ATE0" || upper == "ATE1" || upper == "+++")
        return OkReply();
    if (upper == "AT&F") {
        // Registers have no default and keep their value; settings go back to the default given to
        // DefineSetting.
        for (auto& [name, entry] : m_entries)
            if (entry.defaultValue)
                entry.value = *entry.defaultValue;
        return OkReply();
    }
    // Case-insensitive, so "at+name" is handled like "AT+NAME".
    if (!StartsWithNoCase(commandLine, "AT+"))
        return unknownReply;

    const std::string body = commandLine.substr(3);
    const auto equals = body.find('=');
    // Without '=', substr takes the whole body as the name; "AT+NAME=5" looks up "NAME".
    const auto it = m_entries.find(ToUpper(body.substr(0, equals)));
    if (it == m_entries.end())
        return unknownReply;
    Entry& entry = it->second;
    if (equals == std::string::npos)
        return ValueReply(entry.value);
    const std::string value = body.substr(equals + 1);
    // Registers have no rule, so any write to them succeeds, an empty value included.
    if (entry.rule && !Allows(*entry.rule, value))
        return ErrorReply();
    entry.value = value;
    return OkReply();
}

}  // namespace nm::sim
