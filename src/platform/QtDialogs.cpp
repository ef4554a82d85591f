#include "platform/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <memory>
#include <string_view>

#include "platform/FileFilter.h"
#include "platform/PlainFileName.h"
#include "platform/ProgramFolder.h"
#include "platform/QtBlockingWait.h"
#include "platform/WaitCursor.h"

namespace nm::platform {
namespace {

bool OnGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

QMessageBox::Icon ToQtIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

std::unique_ptr<QMessageBox> MakeBox(const MessageBoxRequest& request, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(
        ToQtIcon(request.icon), QString::fromStdString(request.caption), QString::fromStdString(request.text),
        request.buttons == MsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    return box;
}

MsgAnswer ToAnswer(const MessageBoxRequest& request, int result)
{
    if (request.buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    return result == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
}

void BeginWait()
{
    if (OnGuiThread())
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void EndWait()
{
    if (OnGuiThread())
        QApplication::restoreOverrideCursor();
}

}  // namespace

MsgAnswer QtDialogs::ShowMessageBox(const MessageBoxRequest& request)
{
    // A worker waiting for a box on the GUI thread could wait for ever while
    // that thread joins it: workers hand their failures to their window,
    // which shows them. A request from a worker is refused unseen.
    if (!OnGuiThread()) {
        Q_ASSERT_X(false, "QtDialogs::ShowMessageBox", "a message box asked for from a worker thread");
        qWarning("A message box asked for from a worker thread was refused: %s", request.text.c_str());
        return request.buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
    }
    const std::unique_ptr<QMessageBox> box = MakeBox(request, QApplication::activeWindow());
    return ToAnswer(request, box->exec());
}

void QtDialogs::OpenMessageBox(const MessageBoxRequest& request, QWidget* owner,
                               std::function<void(MsgAnswer)> answered)
{
    Q_ASSERT(OnGuiThread());
    QMessageBox* box = MakeBox(request, owner).release();
    // Not modal: the owner's close box and keys still reach it.
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QMessageBox::finished, box, [box, request, answered = std::move(answered)](int result) {
        box->deleteLater();
        if (answered)
            answered(ToAnswer(request, result));
    });
    box->show();
}

namespace {

// Qt's file dialog reads its history, last folder and layout from the user's
// "QtProject" settings when it is built and writes them back when it is
// destroyed, so one program's folders would turn up in another's dialogs.
// This program keeps nothing between runs: the process's user-scope settings
// are pointed at a folder that cannot exist (under a device file), where
// nothing is found and every write fails without a trace.
void KeepNoFileDialogState()
{
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}

// Qt's save dialog reads a name holding a double quote as a list of quoted
// names and takes the first of them: the file chosen would not be the name
// shown. "*" and "?" are what a user types meaning a pattern, which the
// dialog would take as the name itself. Every other name it reads as it
// stands, a "~" and a path typed in leading where they would in a shell:
// what the user types is the user's own, so only these are refused there.
bool ReadAsListOrPattern(const QString& name)
{
    return name.contains(u'"') || name.contains(u'*') || name.contains(u'?');
}

// A save names the file to write: a name that Qt's dialog would not read as
// it stands is refused, so that the file written is the one named and no
// other.
class LiteralSaveDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const auto* nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (acceptMode() == AcceptSave && nameBox != nullptr && ReadAsListOrPattern(nameBox->text())) {
            QMessageBox::warning(this, windowTitle(),
                                 nameBox->text()
                                     + QStringLiteral("\nA file name cannot hold any of these characters: \" * ?"));
            return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

std::optional<std::string> QtDialogs::ShowFileDialog(const FileDialogRequest& request)
{
    // As for message boxes: a worker never waits on the GUI thread for a
    // dialog; a request from one is refused as a cancel.
    if (!OnGuiThread()) {
        Q_ASSERT_X(false, "QtDialogs::ShowFileDialog", "a file dialog asked for from a worker thread");
        qWarning("A file dialog asked for from a worker thread was refused.");
        return std::nullopt;
    }
    KeepNoFileDialogState();
    std::string folder = m_lastChosenFolder;
    if (folder.empty())
        GetProgramFolder(folder);
    LiteralSaveDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                             QString::fromStdString(folder));
    // A dialog of the desktop's would read the name its own way: a save is
    // always made in Qt's own, whose reading is the one above.
    if (request.save)
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromStdString(ToQtNameFilter(request.filter)));
    if (!request.defaultExt.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExt));
    if (!request.confirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A name filled in is saved as it stands or not filled in: only a plain
    // name (or an absolute path ending in one) goes into the name box. A
    // pattern such as "*.zgb" (the filter shows it already), a name in
    // quotes or one beginning with "~" (a home folder to the dialog) would
    // save another file.
    const std::string_view initialName = request.initialName;
    const auto slash = initialName.rfind('/');
    if (slash == std::string_view::npos ? IsPlainFileName(initialName)
                                        : initialName.front() == '/' && IsPlainFileName(initialName.substr(slash + 1)))
        dialog.selectFile(QString::fromStdString(request.initialName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().first();
    m_lastChosenFolder = QFileInfo(chosen).absolutePath().toStdString();
    return chosen.toStdString();
}

namespace {

// The opener's exit status is the only sign that something took the file:
// the toolkit's own call reports success once a launcher has started, and
// a launcher that finds no handler says so only on stderr. It is watched,
// not waited for: with some desktops it runs as long as the viewer.
void StartOpener(const QString& program, const QString& file, std::function<void(bool)> ended)
{
    auto* opener = new QProcess(qApp);
    opener->setProgram(program);
    opener->setArguments({file});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    const auto report = [opener, ended = std::move(ended)](bool opened) {
        opener->deleteLater();
        // An opener still running when the program ends is stopped with it;
        // that is no answer to report.
        if (!ended || QCoreApplication::closingDown())
            return;
        // Out of the process's signal: the answer may show a box.
        QMetaObject::invokeMethod(qApp, [ended, opened] { ended(opened); }, Qt::QueuedConnection);
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [report](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            report(false);
    });
    QObject::connect(opener, &QProcess::finished, opener, [report](int code, QProcess::ExitStatus status) {
        report(status == QProcess::NormalExit && code == 0);
    });
    opener->start();
}

}  // namespace

QtDialogs::QtDialogs(std::string desktopOpener) : m_desktopOpener(std::move(desktopOpener)) {}

void QtDialogs::OpenWithDesktop(const std::string& path, std::function<void(bool opened)> ended)
{
    const QString program = QString::fromStdString(m_desktopOpener);
    // Absolute, so that no name is taken for one of the opener's options.
    const QString file = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    QMetaObject::invokeMethod(
        qApp, [program, file, ended = std::move(ended)]() mutable { StartOpener(program, file, std::move(ended)); },
        Qt::QueuedConnection);
}

void InstallQtPlatform()
{
    static QtDialogs dialogs;
    SetDialogs(&dialogs);
    CWaitCursor::SetHooks({&BeginWait, &EndWait});
    InstallQtBlockingWait();
}

}  // namespace nm::platform
