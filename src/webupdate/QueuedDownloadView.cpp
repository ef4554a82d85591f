#include "webupdate/QueuedDownloadView.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/GuiThread.h"
#include "webupdate/CWebUpdateDlg.h"

using nm::webupdate::DownloadOutcome;

// The bar's latest range and position, packed so that the two always go
// together, and whether a call to show it is on its way.
struct QueuedDownloadView::Bar {
    std::atomic<std::uint64_t> latest{0};
    std::atomic<bool> queued{false};
};

namespace {

// The pause after each bar update before the next one: 25 a second at most.
constexpr std::chrono::milliseconds kBarPause{40};

std::uint64_t Pack(int upper, int pos)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(upper)) << 32) | static_cast<std::uint32_t>(pos);
}
int UpperOf(std::uint64_t bar) { return static_cast<int>(bar >> 32); }
int PosOf(std::uint64_t bar) { return static_cast<int>(bar & 0xFFFFFFFFu); }

// On the GUI thread: shows the latest value, then lets the next call come
// only after the pause; a value that arrived meanwhile goes then.
void DeliverBar(const QPointer<CWebUpdateDlg>& dialog, const std::shared_ptr<QueuedDownloadView::Bar>& bar)
{
    if (!dialog)
        return;
    const std::uint64_t shown = bar->latest.load();
    dialog->SetProgress(UpperOf(shown), PosOf(shown));
    QTimer::singleShot(kBarPause, dialog.data(), [dialog, bar, shown] {
        bar->queued.store(false);
        if (bar->latest.load() != shown && !bar->queued.exchange(true))
            DeliverBar(dialog, bar);
    });
}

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

QueuedDownloadView::QueuedDownloadView(QPointer<CWebUpdateDlg> dialog)
    : m_dialog(std::move(dialog)), m_bar(std::make_shared<Bar>())
{
}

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
    m_upper = upper;
    PostBar(0);
}

void QueuedDownloadView::SetProgressPos(int pos) { PostBar(pos); }

void QueuedDownloadView::PostBar(int pos)
{
    m_bar->latest.store(Pack(m_upper, pos));
    if (!m_bar->queued.exchange(true))
        nm::platform::PostToGui([dialog = m_dialog, bar = m_bar] { DeliverBar(dialog, bar); });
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

void QueuedDownloadView::PostEnd(std::vector<DownloadOutcome> outcomes)
{
    const bool barShown = m_upper > 0;
    const std::uint64_t bar = m_bar->latest.load();
    nm::platform::PostToGui([dialog = m_dialog, barShown, bar, outcomes = std::move(outcomes)]() mutable {
        if (!dialog)
            return;
        if (barShown)
            dialog->SetProgress(UpperOf(bar), PosOf(bar));
        dialog->OnDownloadThreadEnded(std::move(outcomes));
    });
}
