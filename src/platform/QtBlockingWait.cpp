#include "platform/QtBlockingWait.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBackingStore>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRegion>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/BlockingWait.h"

namespace nm::platform {
namespace {

// Input that starts or moves something. Presses, releases and touches are
// judged apart: an end closes what a press began, and the press may have
// come before the wait.
bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

// Input still in the X server's stream when a wait ends. A marker sent to a
// window of our own comes back behind every event the server had queued for
// us by then; input events are dropped until it is seen. Costs one request
// and no round trip.
class X11InputGate final : public QAbstractNativeEventFilter {
public:
    explicit X11InputGate(xcb_connection_t* connection) : m_connection(connection)
    {
        // Never mapped: a marker sent to it with no event mask reaches its
        // creator alone.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        m_window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // Pointer input comes as XInput 2 events where the server has them.
        static constexpr char kXInput[] = "XInputExtension";
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof kXInput - 1, kXInput), nullptr);
        if (reply && reply->present)
            m_inputOpcode = reply->major_opcode;
        std::free(reply);
    }

    void Flush() { xcb_flush(m_connection); }

    void Close()
    {
        xcb_client_message_event_t marker{};
        marker.response_type = XCB_CLIENT_MESSAGE;
        marker.format = 32;
        marker.window = m_window;
        marker.type = XCB_ATOM_INTEGER;
        marker.data.data32[0] = ++m_sent;
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
        xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const bool closed = m_seen != m_sent;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
        case XCB_CLIENT_MESSAGE: {
            const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (!closed || client->window != m_window)
                return false;
            m_seen = client->data.data32[0];
            return true;
        }
        case XCB_BUTTON_PRESS:
            return Pressed(kCorePointer, reinterpret_cast<const xcb_button_press_event_t*>(event)->detail, closed);
        case XCB_BUTTON_RELEASE:
            return Released(kCorePointer, reinterpret_cast<const xcb_button_release_event_t*>(event)->detail, closed);
        case XCB_KEY_PRESS:
        case XCB_MOTION_NOTIFY:
            return closed;
        case XCB_GE_GENERIC: {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (m_inputOpcode == 0 || generic->extension != m_inputOpcode)
                return false;
            switch (generic->event_type) {
            case kXIButtonPress: return Pressed(XInputDevice(generic), XInputDetail(generic), closed);
            case kXIButtonRelease: return Released(XInputDevice(generic), XInputDetail(generic), closed);
            case kXITouchBegin: return TouchBegun(XInputDevice(generic), XInputDetail(generic), closed);
            case kXITouchEnd: return TouchEnded(XInputDevice(generic), XInputDetail(generic), closed);
            case kXIKeyPress:
            case kXIMotion:
            case kXITouchUpdate: return closed;
            default: return false;
            }
        }
        default:
            return false;
        }
    }

private:
    static constexpr uint16_t kXIKeyPress = 2;
    static constexpr uint16_t kXIButtonPress = 4;
    static constexpr uint16_t kXIButtonRelease = 5;
    static constexpr uint16_t kXIMotion = 6;
    static constexpr uint16_t kXITouchBegin = 18;
    static constexpr uint16_t kXITouchUpdate = 19;
    static constexpr uint16_t kXITouchEnd = 20;

    // An XInput 2 device event: the generic header, then the device (16
    // bits), the time and the button, key or touch (32 bits).
    static uint16_t XInputDevice(const xcb_ge_generic_event_t* event)
    {
        uint16_t device = 0;
        std::memcpy(&device, reinterpret_cast<const char*>(event) + 10, sizeof device);
        return device;
    }
    static uint32_t XInputDetail(const xcb_ge_generic_event_t* event)
    {
        uint32_t detail = 0;
        std::memcpy(&detail, reinterpret_cast<const char*>(event) + 16, sizeof detail);
        return detail;
    }

    // Buttons pressed by input that acted and not yet released, per device:
    // the server reports a click once for the pointer and once for the
    // device behind it. A press that acted before a wait keeps its release,
    // so the click it began ends as it would have.
    static constexpr uint16_t kCorePointer = 0xFFFF;
    bool Pressed(uint16_t device, uint32_t button, bool closed)
    {
        if (!closed && button < 32)
            m_down[device] |= 1u << button;
        return closed;
    }

    bool Released(uint16_t device, uint32_t button, bool closed)
    {
        uint32_t& down = m_down[device];
        const bool pressedBefore = button < 32 && (down & (1u << button)) != 0;
        if (button < 32)
            down &= ~(1u << button);
        return closed && !pressedBefore;
    }

    // Likewise touches that acted, per device, keep their ends.
    bool TouchBegun(uint16_t device, uint32_t touch, bool closed)
    {
        if (!closed)
            m_touches.insert({device, touch});
        return closed;
    }

    bool TouchEnded(uint16_t device, uint32_t touch, bool closed)
    {
        const bool begunBefore = m_touches.erase({device, touch}) > 0;
        return closed && !begunBefore;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
    uint8_t m_inputOpcode = 0;
    uint32_t m_sent = 0;
    uint32_t m_seen = 0;
    std::map<uint16_t, uint32_t> m_down;
    std::set<std::pair<uint16_t, uint32_t>> m_touches;
};

// Input Qt already holds when a wait ends: window-system events delivered on
// the way back from the handler, and input posted to a window. All of it
// goes to a window first and is dropped there until a marker posted at the
// end of the wait comes round, behind every event posted before it. Input
// sent straight to a widget by the program itself passes.
//
// It also notes where windows of ours were taken away: without a compositor
// a window's picture stays on screen until the windows it covered draw
// again, which they do once the server's exposures are read, after the wait.
class QueuedInputGate final : public QObject {
public:
    explicit QueuedInputGate(QObject* parent) : QObject(parent) {}

    void Close()
    {
        QCoreApplication::removePostedEvents(this, m_marker);
        QCoreApplication::postEvent(this, new QEvent(m_marker));
        m_closed = true;
    }

    // Puts the pictures of our windows back where windows were taken away
    // since the last wait. Their stores hold them, up to date once pending
    // paints are done; the flush follows the request that took the window
    // away on the same connection, so the server shows it on the freed area.
    void ShowUncovered()
    {
        if (m_uncovered.isEmpty())
            return;
        const QRegion uncovered = std::exchange(m_uncovered, QRegion());
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // A window not yet exposed has nothing in its store; it is drawn whole once it is.
            if (!top->isVisible() || !top->backingStore() || !top->windowHandle()->isExposed())
                continue;
            const QRegion local = uncovered.translated(-top->mapToGlobal(QPoint(0, 0))) & top->rect();
            if (!local.isEmpty())
                top->backingStore()->flush(local, top->windowHandle());
        }
    }

    std::unique_ptr<X11InputGate> x11;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != m_marker)
            return QObject::event(event);
        m_closed = false;
        return true;
    }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Keys are matched against the shortcuts before they reach a window
        // (see ShortcutOverride below); a match made all the same, as the
        // last key of a sequence, is dropped where it is delivered.
        if (type == QEvent::Shortcut)
            return m_closed;
        if (!receiver->isWindowType())
            return false;
        switch (type) {
        case QEvent::ShortcutOverride:
            // Claimed by the window, the key is not matched against the
            // shortcuts and comes on as a plain key press, dropped below.
            if (m_closed)
                event->accept();
            return m_closed;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            return ButtonDropped(m_mouseDown, type == QEvent::MouseButtonRelease,
                                 static_cast<QMouseEvent*>(event)->button());
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return ButtonDropped(m_penDown, type == QEvent::TabletRelease, static_cast<QTabletEvent*>(event)->button());
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            return TouchDropped(static_cast<QTouchEvent*>(event));
        case QEvent::Hide:
            if (!static_cast<QWindow*>(receiver)->parent())
                m_uncovered += static_cast<QWindow*>(receiver)->frameGeometry();
            return false;
        default:
            // A key's release alone starts nothing.
            return m_closed && IsUserInput(type);
        }
    }

private:
    // A press that acted before the wait keeps its release: the click it
    // began (a tab row's click) ends as it would have. The pen is counted
    // apart from the mouse Qt makes of it, which has the same button.
    bool ButtonDropped(Qt::MouseButtons& down, bool release, Qt::MouseButton button)
    {
        const bool pressedBefore = down.testFlag(button);
        if (release)
            down &= ~Qt::MouseButtons(button);
        else if (!m_closed)
            down |= button;
        return m_closed && !(release && pressedBefore);
    }

    // Likewise a touch that acted before the wait keeps the event that ends
    // or cancels it, and with it the release of the mouse Qt made of it.
    bool TouchDropped(const QTouchEvent* touch)
    {
        const QPointingDevice* device = touch->pointingDevice();
        bool endsOneBegunBefore = false;
        if (touch->type() == QEvent::TouchCancel) {
            for (auto it = m_touches.begin(); it != m_touches.end();) {
                if (it->first == device) {
                    endsOneBegunBefore = true;
                    it = m_touches.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const QEventPoint& point : touch->points()) {
            if (point.state() == QEventPoint::Released)
                endsOneBegunBefore |= m_touches.erase({device, point.id()}) > 0;
            else if (point.state() == QEventPoint::Pressed && !m_closed)
                m_touches.insert({device, point.id()});
        }
        return m_closed && !endsOneBegunBefore;
    }

    const QEvent::Type m_marker = static_cast<QEvent::Type>(QEvent::registerEventType());
    bool m_closed = false;
    // Pressed or begun by input that acted, not yet released or ended.
    Qt::MouseButtons m_mouseDown;
    Qt::MouseButtons m_penDown;
    std::set<std::pair<const QPointingDevice*, int>> m_touches;
    QRegion m_uncovered;  // in screen coordinates
};

QPointer<QueuedInputGate> g_gate;
std::function<void()> g_observer;
bool g_cursorSet = false;

void BeginWait()
{
    // Most handlers show it already; setting it again costs window-system requests.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    g_cursorSet = !cursor || cursor->shape() != Qt::WaitCursor;
    if (g_cursorSet)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    if (g_gate) {
        g_gate->ShowUncovered();
        if (g_gate->x11)
            g_gate->x11->Flush();
    }
    if (g_observer)
        g_observer();
}

void EndWait()
{
    if (g_cursorSet)
        QGuiApplication::restoreOverrideCursor();
    g_cursorSet = false;
    if (!g_gate)
        return;
    g_gate->Close();
    if (g_gate->x11)
        g_gate->x11->Close();
}

}  // namespace

void InstallQtBlockingWait()
{
    if (!g_gate) {
        g_gate = new QueuedInputGate(qApp);
        qApp->installEventFilter(g_gate);
        // Other platforms may answer for X11 without a connection to a server.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->connection()) {
            g_gate->x11 = std::make_unique<X11InputGate>(x11->connection());
            qApp->installNativeEventFilter(g_gate->x11.get());
        }
    }
    BlockingWait::SetHooks({&BeginWait, &EndWait});
}

void SetBlockingWaitObserver(std::function<void()> observer) { g_observer = std::move(observer); }

}  // namespace nm::platform
