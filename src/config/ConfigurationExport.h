#pragma once
#include <string>
#include <vector>

#include "config/CSettingEntry.h"

namespace nm::link {
class IModuleCommands;
}

namespace nm::config {

// The Export button of the Configuration page: saves the current value of
// every setting that is not read-only to a configuration file. Settings that
// cannot be read are left out and listed in "ExportErrorLog.TXT" beside the
// file, which is then opened for the user.
class ConfigurationExport {
public:
    // remoteMode: the settings are read from the remote module at
    // remoteAddress through the local one.
    ConfigurationExport(nm::link::IModuleCommands& commands, const std::vector<CSettingEntry>& settings,
                        std::string constructFile, bool remoteMode, std::string remoteAddress);

    // Asks where to save and exports; a cancelled file dialog does nothing.
    void Run();

private:
    std::string ReadValue(const CSettingEntry& setting);

    nm::link::IModuleCommands& m_commands;
    const std::vector<CSettingEntry>& m_settings;
    std::string m_constructFile;
    bool m_remoteMode;
    std::string m_remoteAddress;
};

}  // namespace nm::config
