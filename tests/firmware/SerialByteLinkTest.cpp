// The sender's byte waits on the real link: a pseudo-terminal and its reader thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../link/PtyPair.h"
#include "firmware/SerialByteLink.h"
#include "firmware/XmodemSender.h"
#include "link/CSerialLink.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class SerialByteWait : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(serial.Open(pty.Path(), 115200, 0, 8, 0, FLOW_NONE)); }
    void TearDown() override { serial.Close(); }

    nm::test::PtyPair pty;
    CSerialLink serial;
    nm::firmware::SerialByteLink link{serial};
    std::atomic<bool> stop{false};
};

TEST_F(SerialByteWait, AByteIsTakenWhenItArrivesAndInOrder)
{
    std::atomic<bool> waiting{false};
    std::thread peer([&] {
        while (!waiting)
            std::this_thread::yield();
        pty.Send("\x06\x15");
    });
    const auto start = Clock::now();
    waiting = true;
    EXPECT_EQ(nm::firmware::ReadByteWithTimeout(link, 60000, &stop), 0x06);
    EXPECT_EQ(nm::firmware::ReadByteWithTimeout(link, 60000, &stop), 0x15);
    // Bounded by the time-out itself: the bytes did not wait for it.
    EXPECT_LT(Clock::now() - start, 60s);
    peer.join();
}

TEST_F(SerialByteWait, SilenceLastsTheWholeTimeOut)
{
    const auto start = Clock::now();
    EXPECT_EQ(nm::firmware::ReadByteWithTimeout(link, 120, &stop), -1);
    EXPECT_GE(Clock::now() - start, 120ms);
}

TEST_F(SerialByteWait, AStopEndsALongWait)
{
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop = true;
    });
    // Ten minutes unless the stop ends it; the test's own time limit is shorter.
    EXPECT_EQ(nm::firmware::ReadByteWithTimeout(link, 600000, &stop), -1);
    stopper.join();
}

}  // namespace
