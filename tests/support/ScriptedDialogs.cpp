/*
 * Implements the dialog seam for tests: the constructor installs this object through SetDialogs
 * and the destructor installs nullptr, so the instance should outlive every call routed to it.
 * ShowMessageBox and ShowFileDialog append their request to a log, then pop the front of a
 * first-in-first-out queue filled by QueueAnswer or QueueFile. OpenWithDesktop logs the path and
 * reports m_desktopOpens. Every member takes m_mutex, and the getters return copies of the logs,
 * so a test may read them while boxes still arrive from another thread.
 */
#include "ScriptedDialogs.h"

namespace nm::test {

using nm::platform::MsgAnswer;
using nm::platform::MsgButtons;

ScriptedDialogs::ScriptedDialogs() { nm::platform::SetDialogs(this); }

ScriptedDialogs::~ScriptedDialogs() { nm::platform::SetDialogs(nullptr); }

void ScriptedDialogs::QueueAnswer(MsgAnswer answer)
{
    std::lock_guard guard(m_mutex);
    m_answers.push_back(answer);
}

void ScriptedDialogs::QueueFile(std::optional<std::string> path)
{
    std::lock_guard guard(m_mutex);
    m_files.push_back(std::move(path));
}

MsgAnswer ScriptedDialogs::ShowMessageBox(const nm::platform::MessageBoxRequest& request)
{
    std::lock_guard guard(m_mutex);
    m_boxes.push_back(request);
    if (!m_answers.empty()) {
        const MsgAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // With nothing queued, a YesNo box is declined with No and any other button set gets Ok.
    return request.buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
}

std::optional<std::string> ScriptedDialogs::ShowFileDialog(const nm::platform::FileDialogRequest& request)
{
    std::lock_guard guard(m_mutex);
    m_fileDialogs.push_back(request);
    // An empty queue cancels; a queued std::nullopt also cancels but uses up one entry.
    if (m_files.empty())
        return std::nullopt;
    auto path = m_files.front();
    m_files.pop_front();
    return path;
}

void ScriptedDialogs::SetDesktopOpens(bool opens)
{
    std::lock_guard guard(m_mutex);
    m_desktopOpens = opens;
}

void ScriptedDialogs::OpenWithDesktop(const std::string& path, std::function<void(bool opened)> ended)
{
    bool opens = true;
    {
        std::lock_guard guard(m_mutex);
        m_opened.push_back(path);
        // Read under the lock, so ended gets the value that held when the call was recorded.
        opens = m_desktopOpens;
    }
    // Unlocked: the answer may show a box.
    if (ended)
        ended(opens);
}

std::vector<nm::platform::MessageBoxRequest> ScriptedDialogs::Boxes() const
{
    std::lock_guard guard(m_mutex);
    return m_boxes;
}

std::vector<std::string> ScriptedDialogs::Texts() const
{
    std::lock_guard guard(m_mutex);
    std::vector<std::string> texts;
    for (const auto& box : m_boxes)
        texts.push_back(box.text);
    return texts;
}

std::vector<nm::platform::FileDialogRequest> ScriptedDialogs::FileDialogs() const
{
    std::lock_guard guard(m_mutex);
    return m_fileDialogs;
}

std::vector<std::string> ScriptedDialogs::Opened() const
{
    std::lock_guard guard(m_mutex);
    return m_opened;
}

void ScriptedDialogs::Reset()
{
    std::lock_guard guard(m_mutex);
    m_answers.clear();
    m_files.clear();
    m_boxes.clear();
    m_fileDialogs.clear();
    m_opened.clear();
    // Only state goes back to its default; the object stays installed as the dialogs.
    m_desktopOpens = true;
}

}  // namespace nm::test
