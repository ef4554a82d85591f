#include "webupdate/QueuedDownloadView.h"

#include "platform/GuiThread.h"
#include "webupdate/CWebUpdateDlg.h"

QueuedDownloadView::QueuedDownloadView(QPointer<CWebUpdateDlg> dialog) : m_dialog(std::move(dialog)) {}

void QueuedDownloadView::SetFileName(const std::string& name)
{
    nm::platform::PostToGui([dialog = m_dialog, name] {
        if (dialog)
            dialog->ShowFileName(name);
    });
}

void QueuedDownloadView::SetMessage(const std::string& text)
{
    nm::platform::PostToGui([dialog = m_dialog, text] {
        if (dialog)
            dialog->ShowMessage(text);
    });
}

void QueuedDownloadView::SetProgressRange(int upper)
{
    nm::platform::PostToGui([dialog = m_dialog, upper] {
        if (dialog)
            dialog->SetProgressRange(upper);
    });
}

void QueuedDownloadView::SetProgressPos(int pos)
{
    nm::platform::PostToGui([dialog = m_dialog, pos] {
        if (dialog)
            dialog->SetProgressPos(pos);
    });
}
