// Built with QT_STATICPLUGIN: the bridge is linked into the test program and
// found by the toolkit among its static plugins.
#include "AccessibilityBridge.h"

#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QtPlugin>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <utility>

namespace {

std::function<void(QAccessibleEvent*)>& Listener()
{
    static std::function<void(QAccessibleEvent*)> listener;
    return listener;
}

class ListeningBridge final : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface*) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent* event) override
    {
        if (Listener())
            Listener()(event);
    }
};

}  // namespace

class ListeningBridgePlugin final : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "AccessibilityBridge.json")
public:
    QAccessibleBridge* create(const QString&) override { return new ListeningBridge; }
};

Q_IMPORT_PLUGIN(ListeningBridgePlugin)

namespace nm::test {

void ListenToAccessibility(std::function<void(QAccessibleEvent*)> listener)
{
    // A screen reader that starts listening switches accessibility on.
    if (QPlatformAccessibility* accessibility = QGuiApplicationPrivate::platformIntegration()->accessibility())
        accessibility->setActive(static_cast<bool>(listener));
    Listener() = std::move(listener);
}

}  // namespace nm::test

#include "AccessibilityBridge.moc"
