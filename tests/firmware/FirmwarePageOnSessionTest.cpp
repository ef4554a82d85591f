// The Firmware Update page alone, on a module session to the simulator: no
// main dialog, only a host that records what the page asks of it.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ModuleSimulator.h"
#include "PageOnSession.h"
#include "PatternImage.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "WaitProbes.h"
#include "firmware/CRemote_configuration.h"
#include "firmware/IFirmwareHost.h"
#include "link/ModuleSession.h"

namespace {

// One-minute bound for every wait on the worker, so a slow machine does not fail a test.
constexpr int kDeadlineMs = 60000;

// Counts local-update notices. At each notice it records whether the session's link was already
// unleased, so the test can tell that the link was handed back before the host was told.
class RecordingHost : public nm::firmware::IFirmwareHost {
public:
    explicit RecordingHost(nm::link::ModuleSession& session) : m_session(session) {}
    void LocalFirmwareUpdated() override
    {
        ++updates;
        linkFreeThen = !m_session.IsLeased();
    }
    int updates = 0;
    bool linkFreeThen = false;

private:
    nm::link::ModuleSession& m_session;
};

class FirmwarePageOnSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opens the page on the session against the simulator. It then chooses a 700-byte image,
        // so every test starts with a matching file selected.
        page = nm::test::OpenPageOnSession(sim, session, host);
        ASSERT_TRUE(session.IsLinkOpen());
        Choose(700);
    }
    // Writes a pattern image with "QM41" in bytes 10 to 13 to local.ebl and queues that path as
    // the next file-dialog answer. The click then takes the path, so a later call overwrites the
    // same file.
    void Choose(size_t size)
    {
        std::string image = nm::test::PatternImage(size);
        image.replace(10, 4, "QM41");
        boxes.QueueFile(temp.Write("local.ebl", image));
        page->m_btnChooseFile->click();
    }

    nm::sim::ModuleSimulator sim;
    nm::link::ModuleSession session;
    RecordingHost host{session};
    nm::test::ScriptedDialogs boxes;
    nm::test::TempFolder temp;
    // Declared last, so the page is destroyed before the other fixture members, including the
    // session and the simulator it works on.
    std::unique_ptr<CRemote_configuration> page;
};

TEST_F(FirmwarePageOnSession, ALocalUpdateTellsTheHostOnceTheLinkIsFree)
{
    page->m_btnLocalUpdate->click();
    // Just after the click, the transfer is already running and the session is leased. The click
    // hands the link to a worker and returns without waiting for the upload.
    ASSERT_TRUE(page->IsTransferRunning());
    EXPECT_TRUE(session.IsLeased());
    EXPECT_EQ(session.m_strFirmwareModel, "QM41") << "the image check wrote the session";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->IsTransferRunning(); }, kDeadlineMs));
    EXPECT_EQ(page->m_staticMessage->text(), "Completed successfully.");
    EXPECT_EQ(page->m_progress->value(), 100);
    EXPECT_EQ(sim.UploadsCompleted(), 1);
    EXPECT_EQ(host.updates, 1);
    EXPECT_TRUE(host.linkFreeThen) << "the host may read the identity at once";
    EXPECT_FALSE(session.IsLeased());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(FirmwarePageOnSession, TheBootloaderEntryIsOnScreenWhileItWaitsAndClicksMeanwhileAreDropped)
{
    // The window must be exposed before real paint events reach the status label and the buttons
    // being watched.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QLabel* status = page->m_staticMessage;
    nm::test::PaintLog paints;
    paints.Watch(status);
    std::vector<std::pair<QWidget*, QString>> buttons;
    for (QWidget* button : page->DeviceControls()) {
        paints.Watch(button);
        buttons.emplace_back(button, static_cast<QPushButton*>(button)->text());
    }
    nm::test::WindowClicks onClone(page->m_chkClone, 1);
    std::atomic<bool> onScreen{false};
    // The module hears the bootloader command seconds into the handler's waits.
    std::thread module([&] {
        // Once the module hears the bootloader command, this thread checks that the status text
        // and each button with its caption were painted in their busy state. It then posts one
        // click on the clone box while the click handler is still waiting.
        if (!sim.WaitForReceived("AT+BOOTLOAD\n", kDeadlineMs))
            return;
        bool all = paints.PaintedBusy(status, "Preparing for firmware update...", true);
        for (const auto& [button, caption] : buttons)
            all = all && paints.PaintedBusy(button, caption, false);
        onScreen = all;
        onClone.Post();
    });
    page->m_btnLocalUpdate->click();
    module.join();
    EXPECT_TRUE(onScreen) << "the status and the five disabled buttons were not painted before the waits";
    // Delivers the posted click now. The box staying unchecked shows that the click was dropped,
    // not queued for later.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(page->m_chkClone->isChecked()) << "a click given during the waits acted afterwards";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->IsTransferRunning(); }, kDeadlineMs));
    EXPECT_EQ(sim.UploadsCompleted(), 1);
}

TEST_F(FirmwarePageOnSession, APageThatGoesMidTransferStopsItsWorkerAndGivesTheLinkBack)
{
    // At the line's pace the image takes seconds, so the page goes mid-way.
    sim.SetPacing(115200);
    // A 30000-byte image keeps the paced transfer running long enough to destroy the page mid-way.
    Choose(30000);
    page->m_btnLocalUpdate->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->m_progress->value() > 0; }, kDeadlineMs));
    // Destroying the page mid-transfer must leave the session unleased by the time reset returns.
    page.reset();
    EXPECT_FALSE(session.IsLeased());
    QCoreApplication::processEvents();  // the worker's queued reports to the page that is gone are dropped
    // Neither the host nor the simulator saw a completed update.
    EXPECT_EQ(host.updates, 0);
    EXPECT_EQ(sim.UploadsCompleted(), 0);
}

}  // namespace
