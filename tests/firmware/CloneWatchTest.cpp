// The clone watch on the real link, against the simulator's clone: the local
// module reports the clone's progress and end, the watch only listens.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../link/PtyPair.h"
#include "ModuleSimulator.h"
#include "ScriptedDialogs.h"
#include "firmware/CloneWatch.h"
#include "link/CSerialLink.h"
#include "link/CommandEngine.h"

using nm::firmware::TransferEnd;
using nm::sim::ModuleSimulator;

namespace {

// The one remote the simulator knows: the clone is started for it, and its completed clones are
// counted by this address.
constexpr const char* kRemote = "000D6F0000000001";

// Keeps every status text and progress value in call order. When onStatus is set, it runs after
// each status with that status's zero-based index, so a test can act at a chosen step; for
// example, index 2 is the third status.
class RecordingObserver : public nm::firmware::ITransferObserver {
public:
    void SetStatus(const std::string& text) override
    {
        statuses.push_back(text);
        if (onStatus)
            onStatus(static_cast<int>(statuses.size()) - 1);
    }
    void SetProgress(int percent) override { progress.push_back(percent); }

    std::vector<std::string> statuses;
    std::vector<int> progress;
    std::function<void(int step)> onStatus;
};

class CloneWatch : public ::testing::Test {
protected:
    // The simulator's clone lasts 300 ms, long enough for a few 20 ms watch steps. portOpen is
    // raised only after the link has opened, and the command channel is built on that flag.
    void SetUp() override
    {
        sim.SetEcho(false);
        sim.AddRemote(kRemote);
        sim.SetCloneDurationMs(300);
        ASSERT_TRUE(link.Open(sim.SlavePath(), 115200, 0, 8, 0, FLOW_NONE));
        portOpen = 1;
    }
    void TearDown() override { link.Close(); }

    // Has the local module start the clone, as the bootloader entry does.
    void StartClone()
    {
        // Received is cleared after the START answer, so Received() afterwards holds only what the
        // watch itself sent. EndsWithTheModulesReport requires that to be empty.
        ASSERT_EQ(nm::link::QueryCommand(channel, "AT+BOOTLOAD=2," + std::string(kRemote) + "\r\n", 5), "START");
        sim.ClearReceived();
    }
    TransferEnd Watch(int stepMs, const std::atomic<bool>* stop = nullptr)
    {
        return nm::firmware::WatchClone(link, reply, observer, stepMs, stop);
    }

    ModuleSimulator sim;
    CSerialLink link;
    std::string reply;
    std::atomic<int> portOpen{0};
    // Declared after link, reply and portOpen, so those members are already constructed when the
    // channel is built from them.
    nm::link::CommandChannel channel{link, reply, portOpen};
    nm::test::ScriptedDialogs dialogs;
    RecordingObserver observer;
};

TEST_F(CloneWatch, EndsWithTheModulesReport)
{
    const struct {
        ModuleSimulator::CloneEnd end;
        TransferEnd expected;
        int clones;
    } cases[] = {
        {ModuleSimulator::CloneEnd::Complete, TransferEnd::Completed, 1},
        {ModuleSimulator::CloneEnd::Error, TransferEnd::TransmitError, 0},
    };
    for (const auto& c : cases) {
        sim.SetCloneEnd(kRemote, c.end);
        // The observer is reset for each case, so its status count covers only this case's watch.
        observer = {};
        const int clonesBefore = sim.ClonesCompleted(kRemote);
        StartClone();
        EXPECT_EQ(Watch(20), c.expected);
        // The simulator keeps its clone count across both cases, so the test compares the
        // difference rather than the total.
        EXPECT_EQ(sim.ClonesCompleted(kRemote) - clonesBefore, c.clones);
        ASSERT_GE(observer.statuses.size(), 2u) << "the clone takes a few steps";
        EXPECT_LT(observer.statuses.size(), 100u) << "the watch ends with the report";
        EXPECT_NE(reply.find("Clone 10%"), std::string::npos) << "the whole report is gathered: " << reply;
        EXPECT_EQ(sim.Received(), "") << "the watch sends nothing";
    }
}

TEST_F(CloneWatch, CompleteIsLookedForBeforeError)
{
    sim.SetCloneEnd(kRemote, ModuleSimulator::CloneEnd::Never);
    StartClone();
    // At the third status the module sends an ERROR line and "Clone complete" in one burst. A
    // result of Completed shows that the complete text is looked for first within the same
    // gathered reply.
    observer.onStatus = [&](int step) {
        if (step == 2)
            sim.Send("\r\nERROR: retry\r\nClone complete\r\n");
    };
    EXPECT_EQ(Watch(20), TransferEnd::Completed);
    // The burst comes only after the third status, so the end cannot be seen before the fourth
    // status.
    EXPECT_GE(observer.statuses.size(), 4u) << "not before the report came";
}

// Neither end text within the watch's 180 steps: it fails after its last
// step. Texts received before the watch began do not count.
TEST_F(CloneWatch, GivesUpAfterItsLastStep)
{
    sim.SetCloneEnd(kRemote, ModuleSimulator::CloneEnd::Never);
    // reply starts with "Clone complete", and the module sends the text again before the watch
    // begins.
    reply = "Clone complete";
    StartClone();
    sim.Send("\r\nClone complete\r\n");
    // m_rxRing is read under m_lock. The wait ensures that the stale bytes are really in the ring
    // before the watch starts.
    ASSERT_TRUE(nm::test::WaitUntil([&] {
        std::lock_guard guard(link.m_lock);
        return link.m_rxRing.GetCount() > 0;
    }));

    EXPECT_EQ(Watch(2), TransferEnd::TransmitError);
    ASSERT_EQ(observer.statuses.size(), 180u);
    ASSERT_EQ(observer.progress.size(), 180u);
    // Step k reports "Cloning." plus k more dots and progress k*100/180 with integer division. For
    // example, step 90 gives 50 and step 179 gives 99, so this path never reaches 100.
    for (int step = 0; step < 180; ++step) {
        EXPECT_EQ(observer.statuses[step], "Cloning." + std::string(step, '.'));
        EXPECT_EQ(observer.progress[step], step * 100 / 180);
    }
    // Neither the preset reply text nor the bytes already waiting remain in reply after the watch.
    EXPECT_EQ(reply.find("complete"), std::string::npos) << reply;
}

TEST_F(CloneWatch, StopsWhenAsked)
{
    sim.SetCloneEnd(kRemote, ModuleSimulator::CloneEnd::Never);
    StartClone();
    std::atomic<bool> stop{false};
    observer.onStatus = [&](int step) {
        if (step == 3)
            stop = true;
    };
    // The stop flag is set inside the fourth status report, with 1000 ms steps. Exactly four
    // statuses means the watch returns Stopped before it reports another step.
    EXPECT_EQ(Watch(1000, &stop), TransferEnd::Stopped);
    EXPECT_EQ(observer.statuses.size(), 4u);
}

}  // namespace
