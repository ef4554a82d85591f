#pragma once
#include <string>

#include "platform/Dialogs.h"

namespace nm::platform {

// Message boxes and file dialogs with Qt widgets. A file dialog asked for from
// another thread is carried to the GUI thread and waits there for the user's
// answer; a message box is refused there (see ShowMessageBox).
class QtDialogs final : public IDialogs {
public:
    // desktopOpener: the program that opens a file with the desktop's
    // handler and tells by its exit status whether one took it.
    explicit QtDialogs(std::string desktopOpener = "xdg-open");

    MsgAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    void OpenMessageBox(const MessageBoxRequest& request, QWidget* owner,
                        std::function<void(MsgAnswer)> answered) override;
    std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) override;
    void OpenWithDesktop(const std::string& path, std::function<void(bool opened)> ended) override;

private:
    std::string m_desktopOpener;
    // The folder of the file chosen last; file dialogs open there, or in the
    // program's folder before any was chosen. Used on the GUI thread only.
    std::string m_lastChosenFolder;
};

// Installs QtDialogs, the wait-cursor hooks and the blocking waits; called
// once by main().
void InstallQtPlatform();

}  // namespace nm::platform
