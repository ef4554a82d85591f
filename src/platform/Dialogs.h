#pragma once
// The seam through which every message box, file dialog and desktop hand-off
// of the program goes. The GUI installs a Qt implementation at start-up; tests
// install a scripted double. For the GUI thread: the Qt implementation
// refuses a worker's request at once (a box answers No or OK, a file dialog
// is cancelled) rather than have the worker wait on the GUI thread.
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace nm::platform {

enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { Exclamation, Question, Information, Error, None };
enum class MsgAnswer { Ok, Yes, No };

struct MessageBoxRequest {
    std::string caption;
    std::string text;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::Exclamation;
};

struct FileDialogRequest {
    bool save = false;
    std::string title;           // empty: the toolkit's default title
    std::string filter;          // in the "Name (*.x)|*.x|...||" form
    std::string defaultExt;      // without the dot; may be empty
    std::string initialName;     // may be empty
    // Save: the toolkit asks before a chosen file that exists is replaced.
    // Off for a caller that writes under another name than the chosen one
    // and asks about that itself.
    bool confirmOverwrite = true;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    virtual MsgAnswer ShowMessageBox(const MessageBoxRequest& request) = 0;
    // Shows a box and returns without waiting for it; GUI thread only.
    // answered runs on the GUI thread once the box has been dismissed. The
    // box belongs to owner (may be null), which stays usable meanwhile and
    // takes the box with it when it goes. By default the box is shown with
    // ShowMessageBox and answered runs before this returns.
    virtual void OpenMessageBox(const MessageBoxRequest& request, QWidget* owner,
                                std::function<void(MsgAnswer)> answered);
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) = 0;
    // Opens a file with the desktop's handler for its type, without waiting
    // for it. ended runs on the GUI thread once the desktop has answered:
    // opened is false when nothing could take the file (no opener installed,
    // or no handler for the type). With some desktops the answer comes only
    // when the viewer it started is closed. It may run before this returns.
    virtual void OpenWithDesktop(const std::string& path, std::function<void(bool opened)> ended) = 0;
};

// The installed implementation. Before one is installed, boxes answer
// Ok / No, file dialogs are cancelled and nothing is opened (an opening
// ends as not opened).
IDialogs& Dialogs();
// Installs an implementation (nullptr restores the silent default). The
// caller keeps ownership and must outlive its use.
void SetDialogs(IDialogs* dialogs);

// The program's name as every box without a caption of its own shows it:
// the executable's base name.
std::string ApplicationName();

// A box captioned with the application name. An OK box shows the
// exclamation icon, a Yes/No box the question icon, unless an icon is given.
MsgAnswer AfxMessageBox(const std::string& text, MsgButtons buttons = MsgButtons::Ok,
                        std::optional<MsgIcon> icon = std::nullopt);

// The box of AfxMessageBox with an OK button, shown without waiting for it
// (see IDialogs::OpenMessageBox).
void OpenAfxMessageBox(const std::string& text, QWidget* owner, std::function<void(MsgAnswer)> answered);

// A box with a caption of its own.
MsgAnswer MessageBoxWithCaption(const std::string& text, const std::string& caption,
                                MsgButtons buttons, MsgIcon icon);

}  // namespace nm::platform
