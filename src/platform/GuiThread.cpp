/*
 * Queues callables to run later on the application object's thread through its event loop, and
 * tells whether the caller is on that thread.
 */
#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QThread>

namespace nm::platform {

void PostToGui(std::function<void()> fn)
{
    QMetaObject::invokeMethod(qApp, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

bool IsGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

}  // namespace nm::platform
