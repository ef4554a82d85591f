// The module session on a real link to the module simulator: the lease that
// keeps every other user off the link while a worker holds it, and the
// terminal registration that the reader thread honours.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ModuleSimulator.h"
#include "PtyPair.h"
#include "ScriptedDialogs.h"
#include "link/ModuleSession.h"
#include "platform/WaitCursor.h"

using nm::link::LinkLease;
using nm::link::ModuleSession;
using nm::sim::Reply;
using nm::test::WaitUntil;

namespace {

// Fixture for every test below: a fresh module simulator, a session whose link is opened on the
// simulator's slave path at 115200 baud, and scripted dialogs whose Boxes() the tests read instead
// of real message boxes.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With echo off, a query's reply is only what the module answers, so AT+VERSION comes back
        // as the register value set on the next line.
        sim.SetEcho(false);
        sim.SetRegister("VERSION", "1.2.3");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a link that
        // did not open.
        ASSERT_TRUE(session.OpenLink(sim.SlavePath(), 115200, 0, 8, 0, FLOW_NONE));
        // The tests set m_bPortOpen directly; later tests clear it to reach the not-open paths and
        // then set it back.
        session.m_bPortOpen = 1;
    }

    // Bytes held in the receive ring, as the holder of a lease sees them.
    static int RingCount(LinkLease& lease) { return lease.Link().m_rxRing.GetCount(); }

    // Members are destroyed in reverse order, so the session goes before the simulator whose
    // terminal its link uses.
    nm::sim::ModuleSimulator sim;
    ModuleSession session;
    nm::test::ScriptedDialogs dialogs;
};

// The listener records each change of holding; the expected true, false, true, false shows one
// notice per take and one per release, and none for a refused TryTakeLease or an empty Release.
TEST_F(SessionTest, OneLeaseAtATimeAndItMovesWithItsHolder)
{
    std::vector<bool> told;
    session.SetLeaseListener([&](bool held) { told.push_back(held); });

    LinkLease first = session.TryTakeLease();
    ASSERT_TRUE(first);
    EXPECT_FALSE(session.TryTakeLease()) << "a second user while the first holds the link";

    // Moving hands the holding over without a release: told gains no false here, and the
    // moved-from lease now tests false.
    LinkLease moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(session.IsLeased());
    first.Release();  // an empty lease releases nothing
    EXPECT_TRUE(session.IsLeased());
    EXPECT_FALSE(session.TryTakeLease());

    moved.Release();
    EXPECT_FALSE(session.IsLeased());
    LinkLease again = session.TryTakeLease();
    EXPECT_TRUE(again);
    // Move-assigning an empty lease over a held one releases it; this is the second false in told.
    again = LinkLease();  // assigning over a held lease releases it
    EXPECT_FALSE(session.IsLeased());
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
}

// Each public use of the session is tried while another holds the lease; each must return its
// failure value within 500 ms, raise no box and leave the holder's bytes alone.
TEST_F(SessionTest, WhileLeasedEveryOtherUseIsRefusedQuietlyAndOnlyTheHolderReachesTheModule)
{
    session.m_bSleepyDevice = 1;
    // "held" is four bytes, and the wait below makes sure the reader has put all four in the ring
    // first, so a count still at 4 afterwards means no refused use consumed them.
    sim.Send("held");
    LinkLease lease = session.TryTakeLease();
    ASSERT_TRUE(lease);
    ASSERT_TRUE(WaitUntil([&] { return RingCount(lease) == 4; }));

    struct Refused {
        const char* name;
        std::function<bool()> refused;
    };
    unsigned char buffer[16];
    // Each check returns true when its use was refused: "ERROR" from the queries, false or 0 from
    // sends, writes and takes, the link still open after CloseLink; WakeUpSleepyDevice returns
    // nothing, so only its time is checked.
    const std::vector<Refused> uses = {
        {"QueryCommand", [&] { return session.QueryCommand("AT+VERSION\r\n", 1) == "ERROR"; }},
        {"QueryRemoteCommand", [&] { return session.QueryRemoteCommand("at+version\r\n", 1, "0001") == "ERROR"; }},
        {"SendCommand", [&] { return !session.SendCommand("ATZ\r\n", 1); }},
        {"SendRemoteCommand", [&] { return !session.SendRemoteCommand("ATZ\r\n", 1, "0001"); }},
        {"QueryFullReply", [&] { return session.QueryFullReply("at+ds\r\n", 1) == "ERROR"; }},
        {"Write", [&] { return session.Write("\r\n") == 0; }},
        {"WriteTerminalByte", [&] { return session.WriteTerminalByte('a') == 0; }},
        {"TakeTerminalBytes", [&] { return session.TakeTerminalBytes(buffer, sizeof buffer) == 0; }},
        {"TakeReplyAndFind", [&] { return !session.TakeReplyAndFind("held"); }},
        {"WaitForBootloaderMenu", [&] { return !session.WaitForBootloaderMenu(1); }},
        {"WakeUpSleepyDevice", [&] { session.WakeUpSleepyDevice(); return true; }},
        {"CloseLink", [&] { session.CloseLink(); return session.IsLinkOpen(); }},
    };
    for (const Refused& use : uses) {
        // Timing each call catches a use that waits out its timeout instead of failing at once.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(use.refused()) << use.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
            << use.name << " waited instead of failing at once";
    }
    // None of the twelve refusals showed a box.
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(RingCount(lease), 4) << "nobody took the holder's bytes";
    // The link settings are also untouched: still the 115200 baud SetUp opened with.
    EXPECT_EQ(lease.Link().Settings().baudRate, 115200u);

    // The holder's own query still works on the same link, and the module has received only that
    // command.
    EXPECT_EQ(lease.QueryCommand("AT+VERSION\r\n", 2), "1.2.3");
    EXPECT_EQ(sim.Received(), "AT+VERSION\r\n") << "only the holder's command reached the module";
}

// At namespace scope so the hook lambdas need no capture; atomic because the worker thread may run
// the hook.
std::atomic<int> g_cursorsShown{0};

// A worker using its lease gets plain results and no UI at all; only the session's own calls show
// the not-open box or the wait cursor.
TEST_F(SessionTest, OnlyTheSessionsOwnUseShowsTheCursorOrTheNotOpenBox)
{
    // Only the first hook counts; the second is left empty.
    nm::platform::CWaitCursor::SetHooks({[] { ++g_cursorsShown; }, [] {}});
    g_cursorsShown = 0;
    // A worker holding the lease, with the port open and then closed: it
    // reads the results, nothing is shown for it.
    std::thread worker([&] {
        LinkLease lease = session.TryTakeLease();
        EXPECT_EQ(lease.QueryCommand("AT+VERSION\r\n", 2), "1.2.3");
        EXPECT_TRUE(lease.SendCommand("ATZ\r\n", 2));
        // Clearing the flag mid-lease sends the next three lease calls down the not-open path,
        // where they fail with an empty reply or false and still raise no box.
        session.m_bPortOpen = 0;
        EXPECT_EQ(lease.QueryCommand("AT+VERSION\r\n", 1), "");
        EXPECT_FALSE(lease.SendCommand("ATZ\r\n", 1));
        EXPECT_FALSE(lease.SendRemoteCommand("ATZ\r\n", 1, "0001"));
    });
    // Joined before checking, so every worker call has finished.
    worker.join();
    EXPECT_EQ(g_cursorsShown, 0);
    EXPECT_TRUE(dialogs.Boxes().empty());

    // The GUI side's own use: the box when nothing can be sent, the cursor
    // while an exchange runs.
    EXPECT_FALSE(session.SendCommand("ATZ\r\n", 1));
    EXPECT_FALSE(session.SendRemoteCommand("ATZ\r\n", 1, "0001"));
    EXPECT_EQ(session.QueryCommand("AT+VERSION\r\n", 1), "");
    // Three calls failed above but two boxes are expected, so one of those three paths fails
    // without a box.
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    for (const auto& box : dialogs.Boxes()) {
        EXPECT_EQ(box.text, "ERROR: Could not close serial port.");
        EXPECT_EQ(box.caption, nm::platform::ApplicationName());
        EXPECT_EQ(box.buttons, nm::platform::MsgButtons::Ok);
        EXPECT_EQ(box.icon, nm::platform::MsgIcon::Exclamation);
    }
    session.m_bPortOpen = 1;
    // Reset so the count covers only the two exchanges below, one cursor each.
    g_cursorsShown = 0;
    EXPECT_EQ(session.QueryCommand("AT+VERSION\r\n", 2), "1.2.3");
    EXPECT_TRUE(session.SendCommand("ATZ\r\n", 2));
    EXPECT_EQ(g_cursorsShown, 2);
    // Clears the hooks so later tests do not count into the global.
    nm::platform::CWaitCursor::SetHooks({});
    // Four commands in all: two from the worker before the flag was cleared, two from the session
    // after it was set again, none from the six calls made while it was clear.
    EXPECT_EQ(sim.Received(), "AT+VERSION\r\nATZ\r\nAT+VERSION\r\nATZ\r\n") << "nothing while the port was not open";
}

// An echo command asked for during a lease is held back; at release only the latest goes out, so
// the earlier ATE1 is dropped.
TEST_F(SessionTest, TheEchoCommandWaitsForTheReleaseAndTheLatestGoesOut)
{
    LinkLease lease = session.TryTakeLease();
    session.SendEchoCommand("\r\nATE1\r\n");
    session.SendEchoCommand("\r\nATE0\r\n");
    EXPECT_EQ(sim.Received(), "");
    lease.Release();
    EXPECT_EQ(sim.Received(), "\r\nATE0\r\n");

    // With the port not open nothing is kept for later either.
    session.m_bPortOpen = 0;
    lease = session.TryTakeLease();
    session.SendEchoCommand("\r\nATE1\r\n");
    session.m_bPortOpen = 1;
    lease.Release();
    EXPECT_EQ(sim.Received(), "\r\nATE0\r\n");
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(SessionTest, NoLeaseIsGivenWhileAnExchangeRunsOnAnotherThread)
{
    // A silent reply means the module never answers, so the query waits out its timeout and
    // returns "ERROR".
    sim.Script("AT+SLOW", Reply{.text = {}, .silent = true});
    std::thread exchange([&] { EXPECT_EQ(session.QueryCommand("AT+SLOW\r\n", 2), "ERROR"); });
    // Waiting until the module has the command makes sure the exchange is under way before the
    // lease is tried.
    ASSERT_TRUE(sim.WaitForReceived("AT+SLOW\r\n", 5000));
    EXPECT_FALSE(session.TryTakeLease()) << "the exchange still waits for its answer";
    exchange.join();
    // Once the query has returned, the link can be leased again.
    EXPECT_TRUE(session.TryTakeLease());
}

// Slow to post, so that unregistering is likely to meet a call in progress.
class SlowWindow : public ISerialDataWindow {
public:
    // The 2 ms sleep keeps inCall true long enough that an unregister not waiting for a running
    // call would see it.
    void PostSerialData() override
    {
        inCall = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++calls;
        inCall = false;
    }
    std::atomic<bool> inCall{false};
    std::atomic<int> calls{0};
};

// Unregistering must wait for a PostSerialData in progress and stop further calls, even while
// bytes keep arriving.
TEST_F(SessionTest, AnUnregisteredTerminalIsNeitherInACallNorCalledAgain)
{
    SlowWindow window;
    session.RegisterTerminal(&window);
    session.SetNotifyTerminal(1);
    std::atomic<bool> sending{true};
    // A byte every 300 microseconds, far faster than a 2 ms call, so a call is likely running when
    // UnregisterTerminal is reached.
    std::thread module([&] {
        while (sending) {
            sim.Send("x");
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    // Three calls show the reader is reaching the window before it is unregistered.
    ASSERT_TRUE(WaitUntil([&] { return window.calls.load() >= 3; }));

    session.UnregisterTerminal(&window);
    // Checked right after UnregisterTerminal returns: a call still running would show inCall true.
    EXPECT_FALSE(window.inCall.load());
    const int calls = window.calls.load();
    // Nobody takes from the ring: what it gathers from here on came in
    // receive events that found no terminal to tell.
    const auto held = [&] {
        LinkLease lease = session.TryTakeLease();
        return RingCount(lease);
    };
    const int before = held();
    // Thirty more bytes show that receive events went on after unregistering, so the unchanged
    // call count below means they found no terminal to call.
    ASSERT_TRUE(WaitUntil([&] { return held() >= before + 30; }));
    sending = false;
    module.join();
    EXPECT_EQ(window.calls.load(), calls);
    session.CloseLink();
}

}  // namespace
