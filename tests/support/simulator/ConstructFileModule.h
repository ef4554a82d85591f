#pragma once
#include <string>
#include <vector>

#include "ModuleSimulator.h"
#include "config/CSettingEntry.h"

namespace nm::sim {

// The settings a construct file describes, as a module would hold them:
// each setting is named after its read command ("AT+NAME"), starts at a
// default within its range and list, and refuses writes outside them;
// "Get" settings are read-only. Settings whose command is not "AT+" a name
// are left out.
class ConstructFileModule {
public:
    // Reads the file as the page does locally (every category kept).
    // Throws std::runtime_error when it cannot be read.
    explicit ConstructFileModule(const std::string& path);

    // Defines every setting on the local module. A register the module
    // already has keeps its value when the setting is read-only or free
    // text (the identity, the node name).
    void DefineOn(ModuleSimulator& sim) const;
    // Adds the remote module and defines every setting on it.
    void DefineOnRemote(ModuleSimulator& sim, const std::string& address) const;

    const std::vector<CSettingEntry>& Settings() const { return m_settings; }
    // "NODENAME" for "AT+NODENAME\r\n"; empty when the command has no such form.
    static std::string SettingName(const CSettingEntry& entry);
    // The value a setting starts with: the first of its value list, position
    // 0 of its item list, its lower bound, for a hexadecimal setting as many
    // hexadecimal digits as its length, or a placeholder text.
    static std::string DefaultValue(const CSettingEntry& entry);
    static SettingRule Rule(const CSettingEntry& entry);

private:
    std::vector<CSettingEntry> m_settings;
};

}  // namespace nm::sim
