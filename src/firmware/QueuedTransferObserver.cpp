/*
 * Each report is posted to the GUI thread as a call carrying a copy of its value. The label is
 * held as a QPointer and checked there, so a deleted label drops the text.
 */
#include "firmware/QueuedTransferObserver.h"

#include <QLabel>

#include "platform/GuiThread.h"

QueuedTransferObserver::QueuedTransferObserver(QLabel* status, std::function<void(int)> progress)
    : m_status(status), m_progress(std::move(progress))
{
}

void QueuedTransferObserver::SetStatus(const std::string& text)
{
    nm::platform::PostToGui([label = m_status, text = QString::fromStdString(text)] {
        if (label)
            label->setText(text);
    });
}

void QueuedTransferObserver::SetProgress(int percent)
{
    nm::platform::PostToGui([progress = m_progress, percent] { progress(percent); });
}
