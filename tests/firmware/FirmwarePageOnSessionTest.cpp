// The Firmware Update page alone, on a module session to the simulator: no
// main dialog, only a host that records what the page asks of it.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "ModuleSimulator.h"
#include "PageOnSession.h"
#include "PatternImage.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "firmware/CRemote_configuration.h"
#include "firmware/IFirmwareHost.h"
#include "link/ModuleSession.h"

namespace {

constexpr int kDeadlineMs = 60000;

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
        page = nm::test::OpenPageOnSession(sim, session, host);
        ASSERT_TRUE(session.IsLinkOpen());
        Choose(700);
    }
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
    std::unique_ptr<CRemote_configuration> page;
};

TEST_F(FirmwarePageOnSession, ALocalUpdateTellsTheHostOnceTheLinkIsFree)
{
    page->m_btnLocalUpdate->click();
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

TEST_F(FirmwarePageOnSession, APageThatGoesMidTransferStopsItsWorkerAndGivesTheLinkBack)
{
    // At the line's pace the image takes seconds, so the page goes mid-way.
    sim.SetPacing(115200);
    Choose(30000);
    page->m_btnLocalUpdate->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->m_progress->value() > 0; }, kDeadlineMs));
    page.reset();
    EXPECT_FALSE(session.IsLeased());
    QCoreApplication::processEvents();  // the worker's queued reports to the page that is gone are dropped
    EXPECT_EQ(host.updates, 0);
    EXPECT_EQ(sim.UploadsCompleted(), 0);
}

}  // namespace
