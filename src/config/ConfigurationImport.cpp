#include "config/ConfigurationImport.h"

#include "config/CSettingEntry.h"
#include "config/ConfigurationFile.h"
#include "link/IModuleCommands.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/WaitCursor.h"

namespace nm::config {
namespace {

constexpr int kLocalTimeoutSeconds = 2;
constexpr int kRemoteTimeoutSeconds = 15;

}  // namespace

ConfigurationImport::ConfigurationImport(nm::link::IModuleCommands& commands, std::string constructFile,
                                         bool remoteMode, std::string remoteAddress)
    : m_commands(commands),
      m_constructFile(std::move(constructFile)),
      m_remoteMode(remoteMode),
      m_remoteAddress(std::move(remoteAddress))
{
}

std::optional<int> ConfigurationImport::SaveCount(const std::optional<std::string>& value)
{
    if (!value || value->empty())
        return std::nullopt;
    int count = 0;
    for (char c : *value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        count = count * 10 + (c - '0');
        if (count > MAX_SETTINGS)
            return std::nullopt;
    }
    return count;
}

bool ConfigurationImport::Send(const std::string& line)
{
    return m_remoteMode ? m_commands.SendRemoteCommand(line, kRemoteTimeoutSeconds, m_remoteAddress)
                        : m_commands.SendCommand(line, kLocalTimeoutSeconds);
}

void ConfigurationImport::Run()
{
    nm::platform::FileDialogRequest request;
    request.filter = kConfigurationFilter;
    const std::optional<std::string> chosen = nm::platform::Dialogs().ShowFileDialog(request);
    if (!chosen || chosen->empty())
        return;
    const std::string& path = *chosen;

    nm::platform::IniFile file;
    std::string reason;
    if (!file.Load(path, reason)) {
        nm::platform::AfxMessageBox(CouldNotReadText(path, reason));
        return;
    }
    const std::string version = file.GetString("Firmware", "Version");
    const std::optional<int> count = SaveCount(file.Find("Firmware", "Num_of_saves"));
    // Judged before the version question: a file that cannot be replayed is
    // refused whatever the answer would be.
    if (version.empty() || !count) {
        nm::platform::AfxMessageBox(kInvalidConfigurationFile);
        return;
    }
    // Export blanks what a line cannot hold, so its file reads back as the
    // version it was made for.
    if (version != ControlBytesBlanked(m_constructFile) &&
        nm::platform::AfxMessageBox(kVersionMismatchQuestion, nm::platform::MsgButtons::YesNo,
                                    nm::platform::MsgIcon::Question) != nm::platform::MsgAnswer::Yes)
        return;

    std::string log;
    {
        nm::platform::CWaitCursor wait;
        m_commands.WakeUpSleepyDevice();
        for (int e = 0; e < *count; ++e) {
            const std::string section = std::to_string(e);
            const std::optional<std::string> command = file.Find(section, "Command");
            const std::string line = command.value_or("") + "\r\n";
            // A missing or empty command would only cost the module's
            // time-out, and a control byte could end the command early and
            // send another: none of them goes out.
            const bool taken = command && !command->empty() && !HoldsControlByte(*command) && Send(line);
            if (taken)
                continue;
            // A missing section has neither name nor command: its header
            // tells which one it is.
            const std::string name = file.Find(section, "Name").value_or(command ? "" : "[" + section + "]");
            log += name + "\r\n" + line + "\r\n";
        }
    }
    if (!log.empty())
        WriteAndOpenErrorLog(path, kImportErrorLog, log, kSettingsNotImported);
}

}  // namespace nm::config
