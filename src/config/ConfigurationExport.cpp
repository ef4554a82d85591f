#include "config/ConfigurationExport.h"

#include <optional>

#include "config/ConfigurationFile.h"
#include "config/SettingValues.h"
#include "link/IModuleCommands.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/WaitCursor.h"

namespace nm::config {
namespace {

constexpr char kLogHeader[] = "###Export save error###\r\n";
constexpr int kLocalTimeoutSeconds = 1;
constexpr int kRemoteTimeoutSeconds = 15;

// The write of a setting names its read command without the line end.
std::string CommandHead(const std::string& readCommand) { return readCommand.substr(0, readCommand.find('\r')); }

}  // namespace

ConfigurationExport::ConfigurationExport(nm::link::IModuleCommands& commands,
                                         const std::vector<CSettingEntry>& settings, std::string constructFile,
                                         bool remoteMode, std::string remoteAddress)
    : m_commands(commands),
      m_settings(settings),
      m_constructFile(std::move(constructFile)),
      m_remoteMode(remoteMode),
      m_remoteAddress(std::move(remoteAddress))
{
}

std::string ConfigurationExport::ReadValue(const CSettingEntry& setting)
{
    return m_remoteMode ? m_commands.QueryRemoteCommand(setting.m_szCommand, kRemoteTimeoutSeconds, m_remoteAddress)
                        : m_commands.QueryCommand(setting.m_szCommand, kLocalTimeoutSeconds);
}

void ConfigurationExport::Run()
{
    nm::platform::FileDialogRequest request;
    request.save = true;
    request.filter = kConfigurationFilter;
    request.defaultExt = "zgb";
    request.initialName = "*.zgb";
    const std::optional<std::string> chosen = nm::platform::Dialogs().ShowFileDialog(request);
    if (!chosen || chosen->empty())
        return;
    const std::string& path = *chosen;

    // A fresh file: no section of an older one survives. It is written once
    // before the module is asked, so that a place that cannot be written to
    // is known before the long read. Import blanks its page's name the same
    // way to compare, so an export reads back as the version it was made for.
    nm::platform::IniFile file;
    file.WriteString("Firmware", "Version", KeptWhole(ControlBytesBlanked(m_constructFile)));
    std::string reason;
    if (!file.Save(path, reason)) {
        nm::platform::AfxMessageBox(CouldNotWriteText(path, reason));
        return;
    }

    std::string log = kLogHeader;
    bool settingFailed = false;
    bool written = false;
    {
        nm::platform::CWaitCursor wait;
        m_commands.WakeUpSleepyDevice();
        int saved = 0;
        for (const CSettingEntry& setting : m_settings) {
            if (setting.m_nType == SETTING_TYPE_GET)
                continue;
            const std::string name = setting.m_szCategory + "/" + setting.m_szName;
            // A read command that cannot go out is never asked; it fails as
            // an unanswered setting does.
            const std::string value = IsSendableCommand(setting.m_szCommand) ? ReadValue(setting) : "ERROR";
            const std::string command = CommandHead(setting.m_szCommand) + "=" + value;
            // A line break or a control byte would break the file apart, or
            // send something else than this setting on import.
            if (value == "ERROR" || HoldsControlByte(command)) {
                log += name + "\r\n";
                settingFailed = true;
                continue;
            }
            const std::string section = std::to_string(saved);
            // The name only labels the setting in an error log, so a control
            // byte in it becomes a blank rather than costing the setting its
            // place in the file.
            file.WriteString(section, "Name", ControlBytesBlanked(name));
            file.WriteString(section, "Command", KeptWhole(command) + "\r\n");
            ++saved;
        }
        file.WriteString("Firmware", "Num_of_saves", std::to_string(saved));
        written = file.Save(path, reason);
    }
    if (!written)
        nm::platform::AfxMessageBox(CouldNotWriteText(path, reason));
    if (settingFailed)
        WriteAndOpenErrorLog(path, kExportErrorLog, log, kSettingsNotExported);
}

}  // namespace nm::config
