#pragma once
// Looking at the windows while the GUI thread blocks in a handler: what has
// been painted, and input that arrives meanwhile as the window system would
// deliver it.
#include <QAbstractButton>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/BlockingWait.h"

namespace nm::test {

// Blocks the GUI thread in a blocking wait, as a handler does, until look has
// run on another thread.
inline void WaitWhile(const std::function<void()>& look)
{
    std::latch looked(1);
    std::thread watcher([&] {
        look();
        looked.count_down();
    });
    {
        nm::platform::BlockingWait wait;
        looked.wait();
    }
    watcher.join();
}

// Records the state in which each watched widget was painted: its text (a
// label's or a button's), whether it was enabled, and whether the busy
// cursor showed. The GUI thread records; any thread may ask.
class PaintLog final : public QObject {
public:
    void Watch(QWidget* widget) { widget->installEventFilter(this); }

    bool PaintedBusy(const QWidget* widget, const QString& text, bool enabled) const
    {
        std::lock_guard guard(m_mutex);
        return PaintedBusyLocked(widget, text, enabled);
    }

    // Waits, on a thread that is not the GUI thread, until every one of
    // paints has been painted as PaintedBusy tells, or the deadline passes.
    struct Expected {
        const QWidget* widget;
        QString text;
        bool enabled;
    };
    bool AwaitPaintedBusy(const std::vector<Expected>& paints, std::chrono::milliseconds deadline) const
    {
        std::unique_lock lock(m_mutex);
        return m_painted.wait_for(lock, deadline, [&] {
            return std::all_of(paints.begin(), paints.end(), [this](const Expected& e) {
                return PaintedBusyLocked(e.widget, e.text, e.enabled);
            });
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        const QCursor* cursor = QGuiApplication::overrideCursor();
        {
            std::lock_guard guard(m_mutex);
            m_paints.push_back({widget, text, widget->isEnabled(), cursor && cursor->shape() == Qt::WaitCursor});
        }
        m_painted.notify_all();
        return false;
    }

private:
    bool PaintedBusyLocked(const QWidget* widget, const QString& text, bool enabled) const
    {
        for (const Paint& paint : m_paints)
            if (paint.widget == widget && paint.text == text && paint.enabled == enabled && paint.busy)
                return true;
        return false;
    }

    struct Paint {
        const QWidget* widget;
        QString text;
        bool enabled;
        bool busy;
    };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_painted;
    std::vector<Paint> m_paints;
};

// Left-button clicks on the middle of a widget, posted to its window as the
// window system hands input over. Built on the GUI thread; Post may run on
// any thread, once.
class WindowClicks {
public:
    WindowClicks(QWidget* target, int count)
    {
        QWidget* top = target->window();
        m_window = top->windowHandle();
        const QPointF local = target->mapTo(top, target->rect().center());
        const QPointF global = top->mapToGlobal(local);
        for (int i = 0; i < count; ++i) {
            m_events.push_back(std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                             Qt::LeftButton, Qt::NoModifier));
            m_events.push_back(std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, local, global,
                                                             Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
    }

    void Post()
    {
        for (auto& event : m_events)
            QCoreApplication::postEvent(m_window, event.release());
        m_events.clear();
    }

private:
    QWindow* m_window;
    std::vector<std::unique_ptr<QEvent>> m_events;
};

}  // namespace nm::test
