/*
 * Holds the installed IDialogs behind an atomic pointer that starts at a silent implementation and
 * falls back to it, and builds the application-captioned requests of the Afx helpers. Every helper
 * goes through Dialogs(), so a box shown before SetDialogs gets the silent answer.
 */
#include "platform/Dialogs.h"

#include <atomic>

#include "platform/ProgramFolder.h"

namespace nm::platform {
namespace {

class SilentDialogs final : public IDialogs {
public:
    MsgAnswer ShowMessageBox(const MessageBoxRequest& request) override
    {
        // A Yes/No box answers No, so a question asked before installation is declined; an OK box
        // answers Ok.
        return request.buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
    }
    std::optional<std::string> ShowFileDialog(const FileDialogRequest&) override { return std::nullopt; }
    void OpenWithDesktop(const std::string&, std::function<void(bool)> ended) override
    {
        // Reports a failed opening at once, before returning, which the interface allows.
        if (ended)
            ended(false);
    }
};

MessageBoxRequest AfxRequest(const std::string& text, MsgButtons buttons, std::optional<MsgIcon> icon)
{
    MessageBoxRequest request;
    request.caption = ApplicationName();
    request.text = text;
    request.buttons = buttons;
    request.icon = icon.value_or(buttons == MsgButtons::YesNo ? MsgIcon::Question : MsgIcon::Exclamation);
    return request;
}

SilentDialogs g_silent;
std::atomic<IDialogs*> g_dialogs{&g_silent};

}  // namespace

void IDialogs::OpenMessageBox(const MessageBoxRequest& request, QWidget*, std::function<void(MsgAnswer)> answered)
{
    // The default blocks in ShowMessageBox and runs answered before returning; owner is not used.
    const MsgAnswer answer = ShowMessageBox(request);
    if (answered)
        answered(answer);
}

IDialogs& Dialogs() { return *g_dialogs.load(); }

// Null restores the silent default, so Dialogs() always has an object to return.
void SetDialogs(IDialogs* dialogs) { g_dialogs.store(dialogs ? dialogs : &g_silent); }

std::string ApplicationName()
{
    const std::string exe = ExecutablePath();
    const auto slash = exe.find_last_of('/');
    std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
    // An empty executable path or one ending in '/' leaves an empty base, which is replaced by a
    // fixed name.
    return base.empty() ? std::string("nurani-manager") : base;
}

MsgAnswer AfxMessageBox(const std::string& text, MsgButtons buttons, std::optional<MsgIcon> icon)
{
    return Dialogs().ShowMessageBox(AfxRequest(text, buttons, icon));
}

void OpenAfxMessageBox(const std::string& text, QWidget* owner, std::function<void(MsgAnswer)> answered)
{
    Dialogs().OpenMessageBox(AfxRequest(text, MsgButtons::Ok, std::nullopt), owner, std::move(answered));
}

MsgAnswer MessageBoxWithCaption(const std::string& text, const std::string& caption, MsgButtons buttons,
                                MsgIcon icon)
{
    // Braced in field order: caption, text, buttons, icon.
    return Dialogs().ShowMessageBox({caption, text, buttons, icon});
}

}  // namespace nm::platform
