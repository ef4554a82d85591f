#include "webupdate/QueuedDownloadView.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/GuiThread.h"
#include "webupdate/CWebUpdateDlg.h"

namespace {

// Set once nobody holds the token any more.
class Seen {
public:
    void Set()
    {
        {
            std::lock_guard guard(m_mutex);
            m_seen = true;
        }
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_seen; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_seen = false;
};

}  // namespace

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

void QueuedDownloadView::ShowFailure(const std::string& text)
{
    auto seen = std::make_shared<Seen>();
    {
        // The dialog holds the token while its box is up. Dropped anywhere
        // (box dismissed, download stopped, dialog gone), it lets this go on.
        std::shared_ptr<void> token(seen.get(), [seen](void*) { seen->Set(); });
        nm::platform::PostToGui([dialog = m_dialog, text, token = std::move(token)]() mutable {
            if (dialog)
                dialog->ShowFailure(text, std::move(token));
        });
    }
    seen->Wait();
}
