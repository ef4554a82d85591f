// The Terminal page with Orca listening, on a desktop of the test's own: the
// main dialog opened on the module simulator, the Terminal tab and then the
// box clicked as a user clicks them, and the module sending a trickle of
// lines, a flood, or one long line without a break. What Orca says is read
// from its debug log, how far behind it is from the length of its event
// queue. A screen reader must hear the lines as they come, and neither a
// flood nor a long line may leave it (or the program) behind.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LineTime.h"
#include "ModuleSimulator.h"
#include "PrintableText.h"
#include "RunEventsUntil.h"
#include "SampleModule.h"
#include "ScreenReaderDesktop.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "app/CMainTap.h"
#include "app/CTavrixDlg.h"
#include "config/CConfigurationDlg.h"
#include "platform/ProgramFolder.h"
#include "terminal/CEditChar.h"
#include "terminal/CTerminalDlg.h"

namespace {

using nm::test::OrcaLog;
using nm::test::RunEventsFor;
using nm::test::RunEventsUntil;
using nm::test::TheScreenReaderDesktop;

// A module on a 921600-baud line sends at most this many bytes a second.
constexpr double kLineRate = 92160;

// Generous for a loaded machine: each is many times what it takes on a
// quiet one, where Orca speaks a line within 50 ms of its sending.
constexpr int kSpeakMs = 20000;
constexpr int kTakeMs = 60000;
constexpr int kKeyMs = 20000;
constexpr int kCatchUpMs = 20000;
// Orca's own mark for a flood of events: past it, Orca starts dropping them.
constexpr int kQueueMark = 50;

// The last few of texts from index from on, each cut short.
std::string Quoted(const std::vector<std::string>& texts, std::size_t from)
{
    std::string all;
    from = std::max(from, texts.size() > 10 ? texts.size() - 10 : 0);
    for (std::size_t i = from; i < texts.size(); ++i)
        all += "\n    '" + texts[i].substr(0, 160) + (texts[i].size() > 160 ? "...'" : "'");
    return all.empty() ? " (nothing)" : all;
}

class ScreenReaderTest : public ::testing::Test {
protected:
    // What Orca logs from this test on: the tests of a program share one Orca.
    ScreenReaderTest() : log(OrcaLog::FromNowOn(TheScreenReaderDesktop().OrcaLogPath())) {}

    void SetUp() override
    {
        std::filesystem::copy_file(std::filesystem::path(__FILE__).parent_path() / "../config/data/QM41_1.2.3.dvcon",
                                   folder.PathOf("QM41_1.2.3.dvcon"));
        nm::platform::SetProgramFolder(folder.Folder());
        nm::test::GiveSampleIdentity(sim);
        dialog = std::make_unique<CTavrixDlg>();
        dialog->m_tab->m_pConfigPage->SetConstructFolder(folder.Folder());
        dialog->show();
        // No window manager gives it the focus.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        dialog->m_comboSerialLine->setEditText(QString::fromStdString(sim.SlavePath()));
        dialog->OnBnClickedOpen();
        ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
        window = dialog->windowHandle();
        const QTabBar* tabs = dialog->m_tab->TabBar();
        Click(tabs->mapTo(dialog.get(), tabs->tabRect(2).center()));
        page = dialog->m_tab->m_pTerminalPage;
        ASSERT_TRUE(RunEventsUntil([&] { return page->isVisible(); }, 10000));
        box = page->m_edit;
        Click(box->mapTo(dialog.get(), box->rect().center()));
        ASSERT_TRUE(RunEventsUntil([&] { return box->hasFocus(); }, 10000));
        // Orca has followed the focus into the box (a text or a terminal)
        // and is done with what opening the window told it.
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                log.Update();
                return log.DoneWithFocusInATextBox();
            },
            kCatchUpMs))
            << "Orca's focus went to:" << Quoted(log.FocusChanges(), 0) << "\n  its queue holds "
            << log.LastQueueLength() << " events";
    }

    void TearDown() override
    {
        if (dialog)
            dialog->m_session.CloseLink();
        dialog.reset();
        nm::platform::SetProgramFolder("");
        if (HasFailure()) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const auto kept = std::filesystem::path(NM_TEST_OUTPUT_DIR) / (std::string(info->name()) + "-orca.log");
            TheScreenReaderDesktop().KeepOrcaLog(kept);
            std::printf("Orca's debug log: %s\n", kept.c_str());
        }
    }

    void Click(QPoint at)
    {
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
    }

    // The module sends data at rate bytes a second, 1 ms of it at a time,
    // while the GUI thread runs; returns once the page has taken all of it.
    // Meanwhile the largest queue Orca had is noted.
    void Send(const std::string& data, double rate)
    {
        const std::uint64_t before = page->ReceivedCount();
        const std::size_t samples = log.QueueLengths().size();
        std::atomic<bool> sent{false};
        std::thread module([&] {
            const auto start = std::chrono::steady_clock::now();
            const auto chunk = static_cast<std::size_t>(rate / 1000);
            for (std::size_t from = 0; from < data.size(); from += chunk) {
                nm::test::SleepUntilLineTime(start, from, rate);
                sim.Send(data.substr(from, chunk));
            }
            sent = true;
        });
        RunEventsUntil([&] { return sent.load(); }, static_cast<int>(static_cast<double>(data.size()) / rate * 1000) + kTakeMs);
        const bool taken = RunEventsUntil([&] { return page->ReceivedCount() - before >= data.size(); }, kTakeMs);
        module.join();
        log.Update();
        largestQueue = 0;
        for (std::size_t i = samples; i < log.QueueLengths().size(); ++i)
            largestQueue = std::max(largestQueue, log.QueueLengths()[i]);
        ASSERT_TRUE(taken) << "the page took " << page->ReceivedCount() - before << " of " << data.size() << " bytes";
    }

    // Lines from the module, one every intervalMs, each spoken by Orca
    // within the deadline after the last one.
    ::testing::AssertionResult LinesAreSpoken(const std::vector<std::string>& lines, int intervalMs = 0)
    {
        log.Update();
        const std::size_t from = log.Spoken().size();
        const std::size_t notSpoken = log.InsertionsNotSpoken();
        // Each on a line of its own.
        if (!page->Text().empty() && page->Text().back() != '\n')
            sim.Send("\r\n");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                RunEventsFor(intervalMs);
            sim.Send(lines[i] + "\r\n");
        }
        std::vector<std::string> missing;
        RunEventsUntil(
            [&] {
                log.Update();
                missing.clear();
                for (const std::string& line : lines) {
                    if (!log.SpokeSince(from, line))
                        missing.push_back(line);
                }
                return missing.empty();
            },
            kSpeakMs);
        if (missing.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "Orca did not say" << Quoted(missing, 0) << "\n  within " << kSpeakMs / 1000 << " s; it said:"
            << Quoted(log.Spoken(), from) << "\n  and decided " << log.InsertionsNotSpoken() - notSpoken
            << " times \"Not speaking inserted string due to lack of cause\"; its queue holds "
            << log.LastQueueLength() << " events";
    }

    // The program still answers: a key typed into the box reaches the module.
    ::testing::AssertionResult TypedKeyReachesTheModule()
    {
        sim.ClearReceived();
        QTest::keyClick(window, Qt::Key_K);
        if (RunEventsUntil([&] { return sim.Received().find('k') != std::string::npos; }, kKeyMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "a typed 'k' did not reach the module within " << kKeyMs / 1000 << " s";
    }

    // Orca has caught up: its queue is empty within the deadline.
    ::testing::AssertionResult OrcaCatchesUp()
    {
        log.Update();
        const std::size_t from = log.QueueLengths().size();
        if (RunEventsUntil(
                [&] {
                    log.Update();
                    return log.QueueLengths().size() > from && log.LastQueueLength() == 0;
                },
                kCatchUpMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "Orca's queue still held " << log.LastQueueLength() << " events "
                                             << kCatchUpMs / 1000 << " s after the stream";
    }

    // Orca listening through a stream, then still hearing what follows.
    void StreamThenOneLine(const std::string& data, const std::string& after)
    {
        ASSERT_NO_FATAL_FAILURE(Send(data, kLineRate));
        std::printf("Orca's event queue held %d events at most during the stream\n", largestQueue);
        EXPECT_LE(largestQueue, kQueueMark) << "Orca's event queue grew during the stream";
        EXPECT_TRUE(TypedKeyReachesTheModule());
        EXPECT_TRUE(OrcaCatchesUp());
        EXPECT_TRUE(LinesAreSpoken({after}));
    }

    nm::test::TempFolder folder;
    nm::sim::ModuleSimulator sim;
    nm::test::ScriptedDialogs boxes;
    std::unique_ptr<CTavrixDlg> dialog;
    QWindow* window = nullptr;
    CTerminalDlg* page = nullptr;
    CEditChar* box = nullptr;
    OrcaLog log;
    int largestQueue = 0;
};

TEST_F(ScreenReaderTest, EveryLineOfATrickleIsSpoken)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 6; ++i)
        lines.push_back("Module line " + std::to_string(i) + " of the trickle");
    // Two lines a second.
    EXPECT_TRUE(LinesAreSpoken(lines, 500));
}

TEST_F(ScreenReaderTest, AFloodOfLinesLeavesNeitherTheProgramNorOrcaBehind)
{
    StreamThenOneLine(nm::test::PrintableText(static_cast<std::size_t>(6 * kLineRate), 64), "The line after the flood");
}

// ASCII mode drops CR: a module that ends its lines with CR alone sends one
// line that never ends.
TEST_F(ScreenReaderTest, ALongLineWithoutABreakLeavesNeitherTheProgramNorOrcaBehind)
{
    StreamThenOneLine(nm::test::PrintableText(2 * 1024 * 1024, 0), "The line after the long line");
}

}  // namespace
