// A blocking wait on a bare X server (Xvfb, no window manager, no
// compositor): no one keeps a copy of what a window covers, so a window
// taken away leaves its picture on screen until the windows under it draw
// again, and input waits in the server's stream while the GUI thread blocks.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QTreeWidget>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "WaitProbes.h"
#include "platform/BlockingWait.h"

using nm::platform::BlockingWait;
using nm::test::WaitWhile;

namespace {

// What the X server shows, read over a connection of its own, from any one thread.
class ScreenPixels {
public:
    ScreenPixels() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~ScreenPixels() { xcb_disconnect(m_connection); }
    ScreenPixels(const ScreenPixels&) = delete;
    ScreenPixels& operator=(const ScreenPixels&) = delete;

    // A 24-bit screen, as Xvfb is started: 32 bits a pixel.
    QImage Grab(const QRect& area)
    {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                                              static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                                              static_cast<uint16_t>(area.width()),
                                              static_cast<uint16_t>(area.height()), ~0u),
                                nullptr),
            &std::free);
        if (!reply || xcb_get_image_data_length(reply.get()) < area.width() * area.height() * 4)
            return {};
        QImage image(area.size(), QImage::Format_RGB32);
        std::memcpy(image.bits(), xcb_get_image_data(reply.get()), static_cast<size_t>(image.sizeInBytes()));
        return image;
    }

    // Looks again every few milliseconds until area shows expected or the deadline passes.
    bool AwaitShows(const QRect& area, const QImage& expected, std::chrono::milliseconds deadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (Grab(area) != expected) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

// The window menu's Web update: chosen, the menu closes and the handler
// waits at once for the index.
TEST(BlockingWaitX11Test, AMenuClosedJustBeforeAWaitIsGoneFromTheScreenWhileItWaits)
{
    constexpr QRgb kGreen = 0x00C000;
    QWidget window;
    window.setGeometry(40, 40, 400, 300);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kGreen));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    // Partly under the menu, as the settings tree is under the window menu.
    auto* tree = new QTreeWidget(&window);
    tree->setGeometry(20, 50, 150, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ScreenPixels screen;
    const QRect client(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QRgb treeBase = tree->palette().base().color().rgb() & 0xFFFFFF;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QImage shown = screen.Grab(client);
        return !shown.isNull() && (shown.pixel(5, 5) & 0xFFFFFF) == kGreen
               && (shown.pixel(tree->geometry().center()) & 0xFFFFFF) == treeBase;
    })) << "the window was never drawn";

    QMenu menu(&window);
    QAction* update = menu.addAction(QStringLiteral("Web update(&U)"));
    menu.addAction(QStringLiteral("About(&A)..."));
    const QRect covered(window.mapToGlobal(QPoint(30, 30)), menu.sizeHint());
    const QImage uncovered = screen.Grab(covered);
    menu.popup(covered.topLeft());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_EQ(menu.geometry(), covered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.Grab(covered) != uncovered; })) << "the menu was never drawn";

    bool gone = false;
    QObject::connect(update, &QAction::triggered, [&] {
        WaitWhile([&] {
            gone = screen.AwaitShows(covered, uncovered, std::chrono::seconds(5));
            // For a person to look at: the window as it stood while the handler waited.
            screen.Grab(client).save(QStringLiteral(NM_TEST_OUTPUT_DIR "/menu-closed-before-wait.png"));
        });
    });
    QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {}, menu.actionGeometry(update).center());
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(gone) << "the closed menu stayed on screen while the handler waited";
}

// XInput 2 events as the server sends them, handed to the native event
// filters as the X11 platform does with each event it reads.
class XInputEvents {
public:
    XInputEvents()
    {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        static constexpr char kXInput[] = "XInputExtension";
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof kXInput - 1, kXInput), nullptr);
        if (reply && reply->present)
            m_opcode = reply->major_opcode;
        std::free(reply);
        xcb_disconnect(connection);
    }

    bool Present() const { return m_opcode != 0; }

    // Whether the filters dropped it.
    bool Dropped(uint16_t type, uint16_t device, uint32_t touch) const
    {
        // The generic header, the event type, the device, the time, the touch.
        unsigned char event[64] = {};
        event[0] = XCB_GE_GENERIC;
        event[1] = m_opcode;
        std::memcpy(event + 8, &type, sizeof type);
        std::memcpy(event + 10, &device, sizeof device);
        std::memcpy(event + 16, &touch, sizeof touch);
        qintptr result = 0;
        return QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", event, &result);
    }

    static constexpr uint16_t kTouchBegin = 18;
    static constexpr uint16_t kTouchEnd = 20;

private:
    uint8_t m_opcode = 0;
};

TEST(BlockingWaitX11Test, ATouchBegunBeforeAWaitEndsThoughTheServerHeldItsEnd)
{
    const XInputEvents server;
    ASSERT_TRUE(server.Present());
    constexpr uint16_t kDevice = 2;
    // Once the server's stream has come round past any earlier wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Dropped(XInputEvents::kTouchBegin, kDevice, 11); }));
    {
        BlockingWait wait;
    }
    EXPECT_FALSE(server.Dropped(XInputEvents::kTouchEnd, kDevice, 11)) << "the end of a touch begun before";
    EXPECT_TRUE(server.Dropped(XInputEvents::kTouchBegin, kDevice, 12)) << "a touch begun during the wait";
    EXPECT_TRUE(server.Dropped(XInputEvents::kTouchEnd, kDevice, 12));
    // Once the server's stream has come round past the wait, touches act again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Dropped(XInputEvents::kTouchBegin, kDevice, 13); }));
    EXPECT_FALSE(server.Dropped(XInputEvents::kTouchEnd, kDevice, 13));
}

}  // namespace
