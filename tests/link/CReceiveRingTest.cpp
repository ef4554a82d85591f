/*
 * Tests CReceiveRing, a receive buffer guarded by a recursive mutex that the caller owns. Append
 * drops NUL bytes and refuses a whole chunk when it does not fit. GetByte and TakeAll remove bytes
 * in arrival order, and Clear empties the ring. WaitForBytes blocks until bytes are held or a
 * deadline passes. Reader hooks tell the reading side when room is made after it had to wait, and
 * when the ring is cleared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "link/CReceiveRing.h"

namespace {

class RingTest : public ::testing::Test {
protected:
    std::recursive_mutex lock;
    CReceiveRing ring{lock};

    void Fill(int count, char c = 'x')
    {
        const std::string chunk(static_cast<size_t>(count), c);
        // A single Append of count bytes all equal to c.
        ring.Append(chunk.data(), count);
    }
};

TEST_F(RingTest, NulBytesAreDroppedOnTheWayIn)
{
    // The NUL in the middle is dropped, so 3 bytes in leave 2 held.
    const char chunk[] = {'A', '\0', 'B'};
    EXPECT_TRUE(ring.Append(chunk, 3));
    EXPECT_EQ(ring.GetCount(), 2);
    EXPECT_EQ(ring.TakeAll(), "AB");
}

struct OverflowCase {
    int held;
    int chunk;
    int nulsInChunk;
    bool appended;
    int expectedHeld;
};

class RingOverflow : public RingTest, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(RingOverflow, AChunkThatDoesNotFitIsRefusedAndWhatIsHeldStays)
{
    const auto c = GetParam();
    // Two appends so that held bytes may exceed one reader chunk.
    Fill(c.held / 2, 'a');
    Fill(c.held - c.held / 2, 'a');
    ASSERT_EQ(ring.GetCount(), c.held);
    std::string chunk(static_cast<size_t>(c.chunk), 'y');
    for (int i = 0; i < c.nulsInChunk; ++i)
        chunk[static_cast<size_t>(i * 2)] = '\0';
    EXPECT_EQ(ring.Append(chunk.data(), c.chunk), c.appended);
    EXPECT_EQ(ring.GetCount(), c.expectedHeld);
    if (!c.appended)
        EXPECT_EQ(ring.TakeAll(), std::string(static_cast<size_t>(c.held), 'a'));
}

// The cases show a capacity of 8191 bytes. The whole chunk, NULs included, is tested against the
// free room: 7992 + 200 = 8192 is refused. Only the non-NUL bytes are stored: 7991 + 200 fits, and
// 180 are stored, giving 8171.
INSTANTIATE_TEST_SUITE_P(Cases, RingOverflow,
                         ::testing::Values(OverflowCase{8000, 191, 0, true, 8191},     // exactly full
                                           OverflowCase{8001, 191, 0, false, 8001},    // one too many
                                           OverflowCase{7992, 200, 20, false, 7992},   // NULs count for the test
                                           OverflowCase{7991, 200, 20, true, 8171},    // ... but are not stored
                                           OverflowCase{0, 8191, 0, true, 8191},
                                           OverflowCase{0, 8192, 0, false, 0}));

// The reader asks for room before it reads; a full ring makes it wait, and
// the take that frees enough room wakes it once. Clear also discards what
// the device holds.
struct WakeCase {
    const char* name;
    // One way of taking bytes out; GetByte removes one byte per call, while TakeAll and Clear
    // empty the ring in one call.
    void (*take)(CReceiveRing& ring);
    int takesToWake;  // with the reader waiting
    int clears;       // the device's part discarded, over the whole test
};

class RingReaderWake : public RingTest, public ::testing::WithParamInterface<WakeCase> {
protected:
    void SetUp() override
    {
        CReceiveRing::ReaderHooks hooks;
        hooks.roomMade = [this] { ++roomMade; };
        hooks.cleared = [this] { ++cleared; };
        ring.SetReaderHooks(std::move(hooks));
    }
    int roomMade = 0;
    int cleared = 0;
};

TEST_P(RingReaderWake, TheTakeThatMakesRoomWakesAWaitingReaderOnce)
{
    const auto c = GetParam();
    // Leaves one byte of room; taking bytes out now must not wake anything, because the reader
    // never found the ring full.
    Fill(CReceiveRing::RX_RING_SIZE - 2);
    ASSERT_EQ(ring.ReaderRoom(), 1);
    for (int i = 0; i < c.takesToWake; ++i)
        c.take(ring);
    EXPECT_EQ(roomMade, 0) << "the reader did not wait";

    // Filling to zero room means the reader's next request for room finds none, which counts as
    // waiting.
    Fill(ring.ReaderRoom());
    ASSERT_EQ(ring.ReaderRoom(), 0);
    for (int i = 1; i < c.takesToWake; ++i)
        c.take(ring);
    EXPECT_EQ(roomMade, 0) << "too little room to wake for";
    c.take(ring);
    EXPECT_EQ(roomMade, 1);
    c.take(ring);
    EXPECT_EQ(roomMade, 1) << "woken once";
    // Clear calls the cleared hook each time: one in the first loop, none in the second, then two
    // more, for 3 in all.
    EXPECT_EQ(cleared, c.clears);
}

INSTANTIATE_TEST_SUITE_P(Takes, RingReaderWake,
                         ::testing::Values(WakeCase{"TakeAll", [](CReceiveRing& ring) { ring.TakeAll(); }, 1, 0},
                                           WakeCase{"Clear", [](CReceiveRing& ring) { ring.Clear(); }, 1, 3},
                                           WakeCase{"GetByte",
                                                    [](CReceiveRing& ring) {
                                                        // With the ring empty, GetByte returns 0 and leaves
                                                        // out unchanged.
                                                        unsigned char out;
                                                        ring.GetByte(out);
                                                    },
                                                    CReceiveRing::kReaderWakeRoom, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RingTest, EmptyRingGivesNothingAndLeavesTheOutputAlone)
{
    unsigned char out = 0x5A;
    EXPECT_EQ(ring.GetByte(out), 0);
    EXPECT_EQ(out, 0x5A);
    EXPECT_EQ(ring.GetCount(), 0);
    EXPECT_EQ(ring.TakeAll(), "");
}

TEST_F(RingTest, BytesTakenSinglyAreNotReturnedByTakeAll)
{
    ring.Append("hello", 5);
    unsigned char out = 0;
    ASSERT_EQ(ring.GetByte(out), 1);
    EXPECT_EQ(out, 'h');
    ASSERT_EQ(ring.GetByte(out), 1);
    EXPECT_EQ(out, 'e');
    EXPECT_EQ(ring.TakeAll(), "llo");
    EXPECT_EQ(ring.GetCount(), 0);
    EXPECT_EQ(ring.GetByte(out), 0);
}

TEST_F(RingTest, WrapAroundKeepsArrivalOrder)
{
    // Move head and tail near the end of the storage, then wrap.
    Fill(4000, 'a');
    Fill(4000, 'a');
    unsigned char out;
    for (int i = 0; i < 8000; ++i)
        ASSERT_EQ(ring.GetByte(out), 1);
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-";
    ring.Append(text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(ring.GetCount(), static_cast<int>(text.size()));
    EXPECT_EQ(ring.TakeAll(), text);
}

TEST_F(RingTest, ClearEmptiesTheRing)
{
    ring.Append("abc", 3);
    ring.Clear();
    EXPECT_EQ(ring.GetCount(), 0);
    EXPECT_EQ(ring.TakeAll(), "");
}

using Clock = CReceiveRing::Clock;
using namespace std::chrono_literals;

TEST_F(RingTest, AWaitForBytesEndsAtOnceWhenBytesAreHeld)
{
    ring.Append("a", 1);
    // With bytes already held, the wait succeeds at once, even when the deadline has passed.
    EXPECT_TRUE(ring.WaitForBytes(Clock::now() + 60s));
    EXPECT_TRUE(ring.WaitForBytes(Clock::now() - 1s)) << "even with the deadline gone";
}

TEST_F(RingTest, AWaitWithNothingArrivingLastsItsWholeLength)
{
    const auto start = Clock::now();
    // With nothing appended, the wait returns false and takes at least its full length.
    EXPECT_FALSE(ring.WaitForBytes(start + 150ms));
    EXPECT_GE(Clock::now() - start, 150ms);
}

TEST_F(RingTest, AnAppendOnAnotherThreadWakesTheWaiter)
{
    // The appender needs the lock, so the waiter cannot be holding it while it waits.
    std::atomic<bool> waiting{false};
    bool woken = false;
    Clock::duration waited{};
    std::thread waiter([&] {
        const auto start = Clock::now();
        waiting = true;
        woken = ring.WaitForBytes(start + 60s);
        waited = Clock::now() - start;
    });
    // The append may still land before the wait begins; the wait then returns at once, as the
    // held-bytes test shows, so the checks hold either way.
    while (!waiting)
        std::this_thread::yield();
    ring.Append("OK", 2);
    waiter.join();
    EXPECT_TRUE(woken);
    // Far less than the 60 s deadline shows the append woke the waiter.
    EXPECT_LT(waited, 60s) << "woken by the append, not by its deadline";
    EXPECT_EQ(ring.TakeAll(), "OK");
}

}  // namespace
