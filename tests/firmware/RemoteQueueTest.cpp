// The Firmware Update page's scan, remote update queue and clone watch, on
// a module session to the simulator: the rows come from its scan table, the
// images go through the local module's relay to the remote modules.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "ModuleSimulator.h"
#include "PageOnSession.h"
#include "PatternImage.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "firmware/CRemoteListCtrl.h"
#include "firmware/CRemote_configuration.h"
#include "firmware/CScanDlg.h"
#include "firmware/IFirmwareHost.h"
#include "firmware/XmodemSender.h"
#include "link/ModuleSession.h"

using nm::sim::ModuleSimulator;
using RemoteModule = ModuleSimulator::RemoteModule;
using NodeKind = ModuleSimulator::NodeKind;

namespace {

// Longer than the upload test's, as a queue runs several relayed transfers with pauses between
// them.
constexpr int kDeadlineMs = 120000;
// Three remote addresses, listed in the same order as the simulator's scan table rows.
const std::string kA = "000D6F0000000001";
const std::string kB = "000D6F0000000002";
const std::string kC = "000D6F0000000003";
// The end status whenever at least one queued module failed.
const std::string kRemoteFailed = "Could not update remote device firmware.";

// The page needs a host, and these tests never expect the local module to be updated.
class NoHost : public nm::firmware::IFirmwareHost {
public:
    void LocalFirmwareUpdated() override {}
};

// The product query the page sends for each checked module. Tests expect these in sim.Commands().
std::string ProductQuery(const std::string& address) { return "AT+RC=" + address + ",at+productname"; }

std::string IncorrectImage(const std::string& address)
{
    return "ERROR: The firmware file is incorrect for the remote device(" + address + ").";
}

std::string CloneMismatch(const std::string& address)
{
    return "ERROR: Could not clone the firmware. The remote device(" + address + ") has different model type.";
}

class RemoteQueue : public ::testing::Test {
public:
    // Echo is off, and the local module's registers are set so that the page sees a brought-up
    // module. Rows 0 and 2 share a product code, while row 1 has another code and is a sleepy end
    // device. An image marked with the shared code therefore fits rows 0 and 2, but not row 1.
    void SetUp() override
    {
        sim.SetEcho(false);
        sim.SetRegister("PRODUCTNAME", "QM41");
        sim.SetRegister("LONGADDR", "000D6F0000ABCDEF");
        sim.SetRegister("VERSION", "1.2.3");
        sim.SetRegister("NODETYPE", "2");
        sim.AddRemote(RemoteModule{kA, "QR41", "1.0", "hall way", NodeKind::Router});
        sim.AddRemote(RemoteModule{kB, "QR62", "2.0", "BOOK|shelf", NodeKind::SleepyEndDevice});
        sim.AddRemote(RemoteModule{kC, "QR41", "1.1", "desk", NodeKind::EndDevice});
        page = nm::test::OpenPageOnSession(sim, session, host);
        ASSERT_TRUE(session.IsLinkOpen());
        // Shortened so that a queue of two does not spend long between modules.
        page->m_queuePauseMs = 300;
    }

    CRemoteListCtrl* List() { return page->m_remoteList; }
    void Search()
    {
        page->m_btnSearch->click();
        // The search finishes within the click, so the rows can be counted right after it.
        ASSERT_EQ(List()->rowCount(), 3);
    }
    void Check(std::initializer_list<int> rows)
    {
        // Checking means setting column 0's check state; a click on a row's text would select
        // nothing.
        for (int row : rows)
            List()->item(row, 0)->setCheckState(Qt::Checked);
    }
    // An image for the given product, chosen on the page; the bytes are returned.
    std::string ChooseImage(const std::string& code, const char* name = "remote.ebl")
    {
        std::string image = nm::test::PatternImage(500);
        // Writes the product code over the pattern starting at offset 10. The refusal and misfit
        // tests show the page accepting or refusing images that differ only in these bytes.
        image.replace(10, code.size(), code);
        boxes.QueueFile(temp.Write(name, image));
        page->m_btnChooseFile->click();
        return image;
    }
    // What a module receives of an image: whole blocks, the last one filled.
    static std::string Received(std::string image)
    {
        // Rounds the length up to whole blocks, and fills the added bytes with kFillByte. For
        // example, an image one byte longer than a whole number of blocks gets one more block,
        // made up of that byte and then fill.
        const size_t blocks = (image.size() + nm::firmware::kBlockDataSize - 1) / nm::firmware::kBlockDataSize;
        image.resize(blocks * nm::firmware::kBlockDataSize, static_cast<char>(nm::firmware::kFillByte));
        return image;
    }
    // The queue has truly ended only when nothing is queued, no transfer is running and no clone
    // watch is running, as a clone ends after its watch.
    bool WaitForQueueEnd()
    {
        return QTest::qWaitFor(
            [&] { return page->QueuedCount() == 0 && !page->IsTransferRunning() && !page->IsCloneWatchRunning(); },
            kDeadlineMs);
    }
    std::string Status() const { return page->m_staticMessage->text().toStdString(); }
    void ExpectActionButtons(bool enabled)
    {
        for (QWidget* button : page->DeviceControls())
            EXPECT_EQ(button->isEnabled(), enabled) << button->objectName().toStdString();
    }
    // ItemProgress gives -1 for a row without a bar, so rows that never got one stand out.
    std::vector<int> Bars()
    {
        std::vector<int> bars;
        for (int row = 0; row < List()->rowCount(); ++row)
            bars.push_back(List()->ItemProgress(row));
        return bars;
    }

    ModuleSimulator sim;
    nm::link::ModuleSession session;
    NoHost host;
    nm::test::ScriptedDialogs boxes;
    nm::test::TempFolder temp;
    std::unique_ptr<CRemote_configuration> page;
};

TEST_F(RemoteQueue, SearchListsTheNetworkOnThePageAndInTheScanDialog)
{
    // A sleepy local module makes the search wake it first, as the expected received bytes show.
    session.m_bSleepyDevice = 1;
    page->m_progress->setValue(40);
    sim.ClearReceived();
    Search();

    // The LF wakes the module, and the scan command follows it.
    EXPECT_EQ(sim.Received(), "\nat+ds\r\n") << "the sleepy module is woken first";
    EXPECT_EQ(page->m_progress->value(), 0);
    // Each node kind is shown by its short name. Names are kept as the scan gave them, including a
    // '|'.
    const std::vector<std::vector<std::string>> rows = {{"RTR", kA, "1.0", "QR41", "hall way"},
                                                        {"SED", kB, "2.0", "QR62", "BOOK|shelf"},
                                                        {"ED", kC, "1.1", "QR41", "desk"}};
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(List()->IsItemChecked(row));
        for (int column = 1; column <= 5; ++column)
            EXPECT_EQ(List()->item(row, column)->text().toStdString(), rows[row][column - 1]) << row << "," << column;
        EXPECT_EQ(List()->ItemAddress(row), rows[row][1]);
    }
    EXPECT_EQ(Bars(), (std::vector<int>{0, 0, 0})) << "every row has its bar";

    // The scan dialog runs the same scan on the same session and lists the same addresses.
    CScanDlg scan(session);
    scan.m_btnSearch->click();
    ASSERT_EQ(scan.m_list->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(scan.m_list->item(row, CScanDlg::kAddressColumn)->text().toStdString(), rows[row][1]);
    EXPECT_TRUE(boxes.Texts().empty());

    // After a failed scan, the previous rows and their bars are removed rather than kept.
    sim.SetScanAnswer(ModuleSimulator::ScanAnswer::Error);
    page->m_btnSearch->click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: Could not scan the remote device."});
    EXPECT_EQ(List()->rowCount(), 0);
    EXPECT_EQ(List()->ItemProgress(0), -1) << "the bars went with the rows";
}

struct Refusal {
    const char* name;
    std::function<void(RemoteQueue&)> arrange;
    std::string text;
    // Product queries appear only for checks that ran before the refusing one.
    std::vector<std::string> commands;  // what reached the module, product queries only
};

class RemoteUpdateRefusal : public RemoteQueue, public ::testing::WithParamInterface<Refusal> {};

// A refused click queues nothing, not even the modules checked before the
// one that failed, and nothing is framed for a module after the failure.
TEST_P(RemoteUpdateRefusal, ShowsItsTextAndQueuesNothing)
{
    GetParam().arrange(*this);
    // Clears any box texts the arrange step left, so that only the refusal's text is compared.
    boxes.Reset();
    sim.ClearReceived();

    // The refusal happens inside the click; nothing is queued and the queue timer never starts.
    page->m_btnRemoteUpdate->click();

    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{GetParam().text});
    EXPECT_EQ(page->QueuedCount(), 0u);
    EXPECT_FALSE(page->m_queueTimer->isActive());
    EXPECT_EQ(sim.Commands(), GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, RemoteUpdateRefusal,
    ::testing::Values(
        Refusal{"SlowBaud",
                [](RemoteQueue& t) {
                    t.Search();
                    t.Check({0});
                    // Baud is checked before the image, since this case has none chosen and still
                    // gets the baud text.
                    t.session.m_chosenSettings.baudRate = 9600;
                },
                "ERROR: Please change the baudrate to 115200.",
                {}},
        Refusal{"SleepyLocalModule",
                [](RemoteQueue& t) {
                    t.Search();
                    t.Check({0});
                    t.ChooseImage("QR41");
                    // Set after the image is chosen, so that every earlier check passes and the
                    // sleepy module is what refuses.
                    t.session.m_bSleepyDevice = 1;
                },
                "ERROR: Local device is a sleepy end device.",
                {}},
        Refusal{"NoRows", [](RemoteQueue&) {}, "ERROR: No device is found in this network.", {}},
        Refusal{"NothingChecked", [](RemoteQueue& t) { t.Search(); }, "ERROR: No remote device has been selected.", {}},
        Refusal{"NoImage",
                [](RemoteQueue& t) {
                    t.Search();
                    t.Check({0});
                },
                "ERROR: The firmware file is invalid.",
                {}},
        Refusal{"ImageForAnotherProduct",
                [](RemoteQueue& t) {
                    t.Search();
                    t.Check({0, 1, 2});
                    // Row 1's product differs from the image's, so the checks stop at it. Row 0
                    // was queried and passed, and row 2 is never queried.
                    t.ChooseImage("QR41");
                },
                IncorrectImage(kB),
                {ProductQuery(kA), ProductQuery(kB)}},
        Refusal{"ModuleThatDoesNotAnswer",
                [](RemoteQueue& t) {
                    t.Search();
                    t.Check({2});
                    t.ChooseImage("QR41");
                    // A product query that answers with an error counts as a product mismatch, not
                    // as a separate failure.
                    t.sim.SetRemoteAnswer(kC, ModuleSimulator::RemoteAnswer::Error);
                },
                IncorrectImage(kC),
                {ProductQuery(kC)}},
        Refusal{"CloneToAnotherProduct",
                [](RemoteQueue& t) {
                    t.Search();
                    t.Check({0});
                    // A clone needs no image file. The local module's product differs from row
                    // 0's, so the clone is refused.
                    t.page->m_chkClone->click();
                },
                CloneMismatch(kA),
                {ProductQuery(kA)}},
        // Two failed reads are not the same product.
        Refusal{"CloneWhereNeitherModuleAnswered",
                [](RemoteQueue& t) {
                    t.Search();
                    t.Check({0});
                    t.page->m_chkClone->click();
                    // Both reads fail, so both products come back as failure strings. These are
                    // never taken as a match.
                    t.session.m_strProductName = "ERROR";
                    t.sim.SetRemoteAnswer(kA, ModuleSimulator::RemoteAnswer::Error);
                },
                CloneMismatch(kA),
                {ProductQuery(kA)}},
        Refusal{"AddressThatCannotBeFramed",
                [](RemoteQueue& t) {
                    // The second row's address holds a comma. The row is still listed, but the
                    // comma stops it from being framed into a command. Row 0's query goes out
                    // before the refusal.
                    t.sim.SetScanReply("\r\nRTR|" + kA + "|1A01|1.0|QR41|a\r\nRTR|000D,6F|1A02|1.0|QR41|b\r\nOK\r\n");
                    t.page->m_btnSearch->click();
                    ASSERT_EQ(t.List()->rowCount(), 2) << "the row is listed";
                    t.Check({0, 1});
                    t.ChooseImage("QR41");
                },
                "ERROR: Invalid remote address",
                {ProductQuery(kA)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteQueue, TwoModulesAreUpdatedOneAfterTheOtherThroughTheRelay)
{
    Search();
    Check({0, 2});
    const std::string image = ChooseImage("QR41");
    // A long pause leaves time to look at the page between the two modules.
    page->m_queuePauseMs = 2000;
    sim.ClearReceived();

    page->m_btnRemoteUpdate->click();
    // The click queues both modules and starts the timer that runs them one at a time.
    EXPECT_EQ(page->QueuedCount(), 2u);
    EXPECT_TRUE(page->m_queueTimer->isActive());

    // Between the two the queue waits with the buttons held back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sim.RemoteReceivedImage(kA).empty() && !page->IsTransferRunning(); },
                                kDeadlineMs));
    // After the first module, the status asks the user to wait, while the buttons stay disabled
    // until the queue ends.
    EXPECT_EQ(Status(), "Remote firmware update is completed successfully. Please wait.");
    ExpectActionButtons(false);
    EXPECT_EQ(page->QueuedCount(), 1u);

    ASSERT_TRUE(WaitForQueueEnd());
    EXPECT_EQ(Status(), "All remote firmware updates are completed successfully.");
    ExpectActionButtons(true);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(sim.RemoteReceivedImage(kA), Received(image));
    EXPECT_EQ(sim.RemoteReceivedImage(kC), Received(image));
    EXPECT_EQ(sim.RemoteReceivedImage(kB), "");
    // Only the updated rows reach 100; row 1 was not checked and keeps 0.
    EXPECT_EQ(Bars(), (std::vector<int>{100, 0, 100}));
    EXPECT_EQ(page->m_progress->value(), 0) << "the local bar is not the target";
    // All product queries go out at the click, while each bootloader entry is sent only when its
    // module's turn comes.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{ProductQuery(kA), ProductQuery(kC), "AT+BOOTLOAD=1," + kA,
                                                        "AT+BOOTLOAD=1," + kC}));
    EXPECT_FALSE(session.IsLeased());
}

TEST_F(RemoteQueue, AModuleThatFailsDoesNotStopTheOthersButTheEndSaysSo)
{
    // Row 1 is given a fitting product so that it passes the click, but its bootloader start
    // fails.
    sim.SetRemoteRegister(kB, "PRODUCTNAME", "QR41");
    sim.SetRemoteStart(kB, ModuleSimulator::RemoteStart::Error);
    Search();
    Check({0, 1, 2});
    const std::string image = ChooseImage("QR41");

    page->m_btnRemoteUpdate->click();
    ASSERT_TRUE(WaitForQueueEnd());

    // The failure shows one box, and the queue goes on to row 2.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: The remote device does not respond."});
    EXPECT_EQ(Status(), kRemoteFailed);
    ExpectActionButtons(true);
    EXPECT_EQ(sim.RemoteReceivedImage(kA), Received(image));
    EXPECT_EQ(sim.RemoteReceivedImage(kB), "");
    EXPECT_EQ(sim.RemoteReceivedImage(kC), Received(image));
    EXPECT_EQ(Bars(), (std::vector<int>{100, 0, 100}));
}

TEST_F(RemoteQueue, ACloneGoesToEachCheckedModuleWhileTheLinkIsLeftAlone)
{
    // Both remote modules get the local module's product, so that a clone to them is allowed.
    for (const std::string& address : {kA, kC})
        sim.SetRemoteRegister(address, "PRODUCTNAME", "QM41");
    Search();
    Check({0, 2});
    page->m_chkClone->click();
    sim.ClearReceived();

    page->m_btnRemoteUpdate->click();
    // Unchecking the box after the click does not change the kind of update already queued.
    page->m_chkClone->click();  // the modules keep the kind they were checked for

    ASSERT_TRUE(QTest::qWaitFor([&] { return page->IsCloneWatchRunning(); }, kDeadlineMs));
    // The clone watch holds the link lease for as long as it runs.
    EXPECT_TRUE(session.IsLeased()) << "the watch holds the link";
    ASSERT_TRUE(QTest::qWaitFor([&] { return List()->ItemProgress(0) > 0; }, kDeadlineMs));
    EXPECT_LT(List()->ItemProgress(0), 100) << "the row's bar follows the watch's steps";
    EXPECT_EQ(Status().rfind("Cloning.", 0), 0u) << Status();

    ASSERT_TRUE(WaitForQueueEnd());
    EXPECT_EQ(Status(), "All firmware updates are completed successfully.");
    ExpectActionButtons(true);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(sim.ClonesCompleted(kA), 1);
    EXPECT_EQ(sim.ClonesCompleted(kC), 1);
    EXPECT_EQ(Bars(), (std::vector<int>{100, 0, 100}));
    EXPECT_EQ(page->m_progress->value(), 0);
    // A clone sends no wake-up LF and uses bootload mode 2. The watch itself sends nothing.
    EXPECT_EQ(sim.Received(), ProductQuery(kA) + "\r\n" + ProductQuery(kC) + "\r\nAT+BOOTLOAD=2," + kA +
                                  "\r\nAT+BOOTLOAD=2," + kC + "\r\n")
        << "no wake-up LF for a clone, and nothing while it is watched";
}

TEST_F(RemoteQueue, ASearchDuringAQueuePauseEmptiesTheQueue)
{
    // Injects a NAK during row 0's transfer so that it fails with a transmit error.
    sim.AddRemoteXmodemFault(kA, nm::sim::XmodemFault{1, nm::sim::XmodemFault::Kind::Nak, 11});
    Search();
    Check({0, 2});
    ChooseImage("QR41");
    // The pause is long enough that the second module never starts on its own.
    page->m_queuePauseMs = 600000;

    page->m_btnRemoteUpdate->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "Transmit error." && !page->IsTransferRunning(); },
                                kDeadlineMs));
    // The failed row's bar goes back to 0.
    EXPECT_EQ(List()->ItemProgress(0), 0);
    ExpectActionButtons(true);
    EXPECT_EQ(page->QueuedCount(), 1u);
    ASSERT_TRUE(page->m_queueTimer->isActive());

    // The module's receiver listens again once the line has been quiet after the abort.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::chrono::steady_clock::now() - sim.ReceivedLog().back().when > std::chrono::milliseconds(2200); },
        kDeadlineMs));
    // A search run while the queue pauses empties the queue and stops its timer.
    page->m_btnSearch->click();
    EXPECT_EQ(List()->rowCount(), 3);
    EXPECT_EQ(page->QueuedCount(), 0u);
    EXPECT_FALSE(page->m_queueTimer->isActive());
    const std::vector<std::string> commands = sim.Commands();
    // Row 2's module never received a bootloader entry.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+BOOTLOAD=1," + kC), 0);
    EXPECT_TRUE(boxes.Texts().empty());
}

struct Misfit {
    const char* name;
    bool clone;
    std::function<void(RemoteQueue&)> change;
    std::vector<std::string> boxes;
};

class QueuedModuleMisfit : public RemoteQueue, public ::testing::WithParamInterface<Misfit> {};

// What changed between the click and the module's turn is checked again at
// its turn; a module that no longer fits gets nothing.
TEST_P(QueuedModuleMisfit, IsNotStarted)
{
    // In the clone case, row 0 must match the local module's product, or the click itself would
    // refuse.
    if (GetParam().clone)
        sim.SetRemoteRegister(kA, "PRODUCTNAME", "QM41");
    Search();
    Check({0});
    sim.ClearReceived();
    if (GetParam().clone)
        page->m_chkClone->click();
    else
        ChooseImage("QR41");
    page->m_btnRemoteUpdate->click();
    ASSERT_EQ(page->QueuedCount(), 1u);
    // The change is made after queueing, so only the check made at the module's turn can see it.
    GetParam().change(*this);

    ASSERT_TRUE(QTest::qWaitFor([&] { return page->QueuedCount() == 0; }, kDeadlineMs));
    EXPECT_EQ(boxes.Texts(), GetParam().boxes);
    EXPECT_EQ(Status(), kRemoteFailed);
    ExpectActionButtons(true);
    EXPECT_FALSE(page->IsTransferRunning() || page->IsCloneWatchRunning());
    // Only the click's product query reached the module; no module is re-queried or started at its
    // turn.
    EXPECT_EQ(sim.Commands(), std::vector<std::string>{ProductQuery(kA)}) << "no bootloader entry";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, QueuedModuleMisfit,
    ::testing::Values(
        Misfit{"RowNamesAnotherModule", false,
               [](RemoteQueue& t) { t.List()->SetItemAddress(0, "000D6F00000000FF"); }, {}},
        Misfit{"ImageOfAnotherProduct", false, [](RemoteQueue& t) { t.ChooseImage("QR62", "other.ebl"); },
               {IncorrectImage(kA)}},
        Misfit{"ImageGone", false,
               [](RemoteQueue& t) { std::filesystem::remove(t.page->m_strFirmwarePath); },
               {"ERROR: The firmware file is invalid."}},
        Misfit{"LocalModuleOfAnotherProduct", true, [](RemoteQueue& t) { t.session.m_strProductName = "QR62"; },
               {CloneMismatch(kA)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Message boxes run an event loop in which the queue's timer can fire: such
// a tick is ignored while the running one shows its box, and the running
// one goes on with the next module itself.
class ReenteringDialogs : public nm::platform::IDialogs {
public:
    explicit ReenteringDialogs(CRemote_configuration& page) : m_page(page) {}
    // Each box calls OnTimer, like a timer tick during the box's event loop. m_depth counts how
    // deeply boxes are nested, and deepest keeps the most seen.
    nm::platform::MsgAnswer ShowMessageBox(const nm::platform::MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        ++m_depth;
        deepest = std::max(deepest, m_depth);
        m_page.OnTimer();
        --m_depth;
        return nm::platform::MsgAnswer::Ok;
    }
    std::optional<std::string> ShowFileDialog(const nm::platform::FileDialogRequest&) override { return {}; }
    void OpenWithDesktop(const std::string&, std::function<void(bool)>) override {}

    std::vector<std::string> texts;
    int deepest = 0;

private:
    CRemote_configuration& m_page;
    int m_depth = 0;
};

TEST_F(RemoteQueue, ATickIsNotRunAgainWhileItShowsABox)
{
    Search();
    Check({0, 2});
    ChooseImage("QR41");
    page->m_btnRemoteUpdate->click();
    ASSERT_EQ(page->QueuedCount(), 2u);
    // Removing the image after queueing makes each module's turn fail with a box.
    std::filesystem::remove(page->m_strFirmwarePath);
    ReenteringDialogs reentering(*page);
    // Boxes go to the re-entering dialogs only for the wait. The scripted dialogs are restored
    // before the ASSERT, which could otherwise return while the global still points at this local
    // object.
    nm::platform::SetDialogs(&reentering);

    const bool ended = QTest::qWaitFor([&] { return page->QueuedCount() == 0; }, kDeadlineMs);
    nm::platform::SetDialogs(&boxes);
    ASSERT_TRUE(ended);
    // One box for each module. A deepest of 1 shows that the nested tick showed no box of its own,
    // and that the running tick went on to the next module itself.
    EXPECT_EQ(reentering.texts, std::vector<std::string>(2, "ERROR: The firmware file is invalid."));
    EXPECT_EQ(reentering.deepest, 1);
}

}  // namespace
