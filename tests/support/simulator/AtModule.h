#pragma once
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Reply.h"

namespace nm::sim {

// What an unknown command gets.
enum class UnknownAnswer { Error, Ok };

// Limits a write to a setting must keep. Every limit given must hold.
struct SettingRule {
    bool readOnly = false;
    std::optional<long> min, max;       // the value must be a number (decimal, or hex after "0x") in range
    std::vector<std::string> allowed;   // when not empty: the value must be one of these exactly
};

// The AT command set of one module, local or remote: its registers, its
// settings with their rules and defaults, and the scripted answers that
// override both. Knows nothing about the line; not thread-safe.
class AtModule {
public:
    void SetRegister(const std::string& name, const std::string& value);
    std::optional<std::string> Register(const std::string& name) const;
    void DefineSetting(const std::string& name, const std::string& defaultValue, const SettingRule& rule);

    // Scripts of one line are used in the order given; one with times -1
    // never runs out, so later scripts of that line do not apply.
    void Script(const std::string& commandLine, const Reply& reply);
    void ClearScripts();
    // The scripted answer to line, counting one use of it.
    std::optional<Reply> TakeScript(const std::string& commandLine);

    // The unscripted answer to one command line (no line end).
    std::string Answer(const std::string& commandLine, UnknownAnswer unknown);

    // Whether a write of value keeps the rule.
    static bool Allows(const SettingRule& rule, const std::string& value);

private:
    struct Entry {
        std::string value;
        std::optional<std::string> defaultValue;  // set for settings only
        std::optional<SettingRule> rule;
    };

    std::map<std::string, Entry> m_entries;  // keyed by upper-case name
    std::map<std::string, std::deque<Reply>> m_scripts;
};

// Helpers shared by the command handlers.
std::string ToUpper(std::string text);
bool EqualsNoCase(const std::string& a, const std::string& b);
bool StartsWithNoCase(const std::string& text, const std::string& prefix);

}  // namespace nm::sim
