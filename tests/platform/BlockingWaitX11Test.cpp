// A blocking wait on a real X server (Xvfb): input waits in the server's
// stream while the GUI thread blocks.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/BlockingWait.h"

using nm::platform::BlockingWait;

namespace {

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
