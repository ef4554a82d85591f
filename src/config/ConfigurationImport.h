#pragma once
#include <optional>
#include <string>

namespace nm::link {
class IModuleCommands;
}

namespace nm::config {

// The Import button of the Configuration page: replays the set commands of a
// configuration file into the module. Commands the module does not take are
// listed in "ImportErrorLog.TXT" beside the file, which is then opened for
// the user.
class ConfigurationImport {
public:
    // constructFile: the construct file the page shows, which the file's
    // "Version" should name. remoteMode: the commands go to the remote
    // module at remoteAddress through the local one.
    ConfigurationImport(nm::link::IModuleCommands& commands, std::string constructFile, bool remoteMode,
                        std::string remoteAddress);

    // Asks for the file and imports it; a cancelled file dialog does nothing.
    void Run();

    // The number of sections a "Num_of_saves" value announces: decimal digits
    // only, and no more than a construct file can have settings.
    static std::optional<int> SaveCount(const std::optional<std::string>& value);

private:
    bool Send(const std::string& line);

    nm::link::IModuleCommands& m_commands;
    std::string m_constructFile;
    bool m_remoteMode;
    std::string m_remoteAddress;
};

}  // namespace nm::config
