#include "platform/QtDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

#include "platform/FileFilter.h"
#include "platform/WaitCursor.h"

namespace nm::platform {
namespace {

bool OnGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

template <typename F>
auto RunBlockingOnGui(F&& fn) -> decltype(fn())
{
    if (OnGuiThread())
        return fn();
    decltype(fn()) result{};
    QMetaObject::invokeMethod(qApp, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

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
    return RunBlockingOnGui([&] {
        QMessageBox box(ToQtIcon(request.icon), QString::fromStdString(request.caption),
                        QString::fromStdString(request.text),
                        request.buttons == MsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        const int answer = box.exec();
        if (request.buttons == MsgButtons::Ok)
            return MsgAnswer::Ok;
        return answer == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    });
}

std::optional<std::string> QtDialogs::ShowFileDialog(const FileDialogRequest& request)
{
    return RunBlockingOnGui([&]() -> std::optional<std::string> {
        QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title));
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setNameFilter(QString::fromStdString(ToQtNameFilter(request.filter)));
        if (!request.defaultExt.empty())
            dialog.setDefaultSuffix(QString::fromStdString(request.defaultExt));
        if (!request.confirmOverwrite)
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // A pattern such as "*.zgb" only filters the list on other systems;
        // here it would be taken as the file's name. The filter shows it already.
        if (!request.initialName.empty() && request.initialName.find_first_of("*?") == std::string::npos)
            dialog.selectFile(QString::fromStdString(request.initialName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first().toStdString();
    });
}

void QtDialogs::OpenWithDesktop(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    QMetaObject::invokeMethod(qApp, [file] { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); },
                              Qt::QueuedConnection);
}

void InstallQtPlatform()
{
    static QtDialogs dialogs;
    SetDialogs(&dialogs);
    CWaitCursor::SetHooks({&BeginWait, &EndWait});
}

}  // namespace nm::platform
