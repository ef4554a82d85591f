/*
 * Installs one application-wide event filter. For each key press or shortcut override first
 * delivered to a widget, it walks from that widget up to its window and offers the key to each
 * IPreTranslateKeys it passes; while that runs, KeyReceiver reports the widget.
 */
#include "platform/KeyPreFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace nm::platform {
namespace {

QWidget* g_receiver = nullptr;

class KeyHook final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        // Key events are delivered to the focus widget and then propagated
        // to its parents; look only at the first delivery.
        if (QApplication::focusWidget() && widget != QApplication::focusWidget() && widget->isAncestorOf(QApplication::focusWidget()))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        g_receiver = widget;
        // Clears g_receiver on every return path, including the early return from a swallowed key.
        const struct Reset {
            ~Reset() { g_receiver = nullptr; }
        } reset;
        for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            if (auto* filter = dynamic_cast<IPreTranslateKeys*>(w)) {
                if (filter->PreTranslateKey(key)) {
                    // Accepting the override keeps the key from matching a shortcut, so it comes
                    // back as a key press and is swallowed on that pass.
                    if (event->type() == QEvent::ShortcutOverride)
                        event->accept();
                    return event->type() == QEvent::KeyPress;
                }
            }
        }
        return false;
    }
};

}  // namespace

QWidget* KeyReceiver() { return g_receiver; }

bool SwallowEnterAndEscape(QKeyEvent* event)
{
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

void InstallKeyPreFilter()
{
    // Parented to qApp, so it goes with the application; before qApp exists nothing is installed,
    // and a later call tries again.
    static KeyHook* hook = nullptr;
    if (!hook && qApp) {
        hook = new KeyHook;
        hook->setParent(qApp);
        qApp->installEventFilter(hook);
    }
}

}  // namespace nm::platform
