#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace nm::test {

// Stands in for the message-box seam: records every box, file dialog and
// file opened with the desktop, and answers from a script. Unscripted boxes
// answer Ok / No; unscripted file dialogs are cancelled. Thread-safe.
class ScriptedDialogs final : public nm::platform::IDialogs {
public:
    ScriptedDialogs();   // installs itself
    ~ScriptedDialogs();  // restores the silent default

    void QueueAnswer(nm::platform::MsgAnswer answer);
    void QueueFile(std::optional<std::string> path);
    // Whether the desktop takes what is opened with it (it does until told
    // otherwise); its answer comes before OpenWithDesktop returns.
    void SetDesktopOpens(bool opens);

    nm::platform::MsgAnswer ShowMessageBox(const nm::platform::MessageBoxRequest& request) override;
    std::optional<std::string> ShowFileDialog(const nm::platform::FileDialogRequest& request) override;
    void OpenWithDesktop(const std::string& path, std::function<void(bool opened)> ended) override;

    std::vector<nm::platform::MessageBoxRequest> Boxes() const;
    std::vector<std::string> Texts() const;  // the texts of the boxes shown, in order
    std::vector<nm::platform::FileDialogRequest> FileDialogs() const;
    std::vector<std::string> Opened() const;
    void Reset();

private:
    mutable std::mutex m_mutex;
    std::deque<nm::platform::MsgAnswer> m_answers;
    std::deque<std::optional<std::string>> m_files;
    std::vector<nm::platform::MessageBoxRequest> m_boxes;
    std::vector<nm::platform::FileDialogRequest> m_fileDialogs;
    std::vector<std::string> m_opened;
    bool m_desktopOpens = true;
};

}  // namespace nm::test
