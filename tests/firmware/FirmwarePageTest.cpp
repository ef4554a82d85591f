/*
 * Drives the Firmware Update page inside the full main dialog against the module simulator. The
 * tests cover its list and controls at start, the clone box's rule over the file controls,
 * choosing and checking an image, the refusals before a local update, and local and remote updates
 * through to their end. A local update leases the session's link to a worker. The worker sends a
 * lone LF, the bootloader entry, the upload choice, the XMODEM-CRC blocks, end of transmission and
 * the run choice, then frees the link, and the dialog rereads the identity. The tests inspect the
 * simulator's received bytes for order and for foreign bytes, and time the sender's pauses with a
 * write tap.
 */
#include <QCheckBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <filesystem>

#include "../app/MainDialogFixture.h"
#include "PatternImage.h"
#include "ReceivedUpToNow.h"
#include "TempFolder.h"
#include "app/CMainTap.h"
#include "config/CConfigurationDlg.h"
#include "firmware/CRemoteListCtrl.h"
#include "firmware/CRemote_configuration.h"
#include "link/CSerialLink.h"
#include "link/LinkLease.h"
#include "platform/GuiThread.h"
#include "firmware/XmodemSender.h"
#include "terminal/CEditChar.h"
#include "terminal/CTerminalDlg.h"

using nm::sim::ModuleSimulator;
using nm::sim::Reply;
using nm::test::MainDialogFixture;
using nm::test::PatternImage;
using nm::test::TempFolder;

namespace {

constexpr int kUpdateDeadlineMs = 60000;

// A small image that carries the given model code near its start.
std::string ImageFor(const std::string& code, size_t size = 300)
{
    std::string image = PatternImage(size);
    image.replace(10, code.size(), code);
    return image;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The XMODEM-CRC blocks of an image as they go out, the last one filled.
std::string Packets(const std::string& image)
{
    using namespace nm::firmware;
    // Rebuilds the expected wire bytes for each block: SOH, the block number's low byte, its
    // complement, the data padded with kFillByte, then the CRC high byte first. Block 1 is
    // therefore 0x01 0x01 0xFE, and block 256 would go out as 0x00 0xFF.
    CrcTable table;
    BuildCrcTable(table);
    std::string wire;
    for (size_t at = 0, block = 1; at < image.size(); at += kBlockDataSize, ++block) {
        std::string data = image.substr(at, kBlockDataSize);
        data.resize(kBlockDataSize, static_cast<char>(kFillByte));
        const uint16_t crc = Crc16(table, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        wire += static_cast<char>(SOH);
        wire += static_cast<char>(block & 0xFF);
        wire += static_cast<char>(0xFF - (block & 0xFF));
        wire += data;
        wire += static_cast<char>(crc >> 8);
        wire += static_cast<char>(crc & 0xFF);
    }
    return wire;
}

class FirmwarePage : public MainDialogFixture {
protected:
    CRemote_configuration* Page() { return dialog->m_tab->m_pFirmwarePage; }

    // Queues the path as the file dialog's answer, then clicks the button that opens the dialog.
    void Choose(const std::string& path)
    {
        boxes.QueueFile(path);
        Page()->m_btnChooseFile->click();
    }
    // Opens at the rate and flow control a local update needs, on the page's tab.
    void OpenForUpdate()
    {
        // The "Close" caption confirms that the port opened. Tab 1 is the firmware page, and the
        // boxes are reset so that texts from opening do not count.
        Open("115200");
        ASSERT_EQ(dialog->m_pOpenButton->text(), "Close");
        dialog->m_tab->SetCurSel(1);
        boxes.Reset();
    }
    bool WaitForTransferEnd()
    {
        return QTest::qWaitFor([&] { return !Page()->IsTransferRunning(); }, kUpdateDeadlineMs);
    }
    void ExpectActionButtons(bool enabled)
    {
        for (QWidget* button : Page()->DeviceControls())
            EXPECT_EQ(button->isEnabled(), enabled) << button->objectName().toStdString();
    }

    TempFolder temp;
};

TEST_F(FirmwarePage, StartsWithTheEmptyListAndTheFileControls)
{
    CRemote_configuration* page = Page();
    CRemoteListCtrl* list = page->m_remoteList;
    // Each of the seven columns is checked for its heading and its pixel width at the same index.
    ASSERT_EQ(list->columnCount(), 7);
    const char* headings[] = {"", "Type", "IEEE Address", "Version", "ModelType", "NodeName", "Progress"};
    const int widths[] = {22, 45, 140, 63, 85, 85, 152};
    for (int column = 0; column < 7; ++column) {
        EXPECT_EQ(list->horizontalHeaderItem(column)->text(), headings[column]);
        EXPECT_EQ(list->columnWidth(column), widths[column]);
    }
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(page->m_progress->minimum(), 0);
    EXPECT_EQ(page->m_progress->maximum(), 100);
    EXPECT_EQ(page->m_progress->value(), 0);
    EXPECT_TRUE(page->m_chkClone->isEnabled());
    EXPECT_FALSE(page->m_chkClone->isChecked());
}

TEST_F(FirmwarePage, CloneBoxSwitchesTheFileControlsAlsoWithThePortClosed)
{
    CRemote_configuration* page = Page();
    const std::vector<QWidget*> fileControls = {page->m_btnChooseFile, page->m_btnDownloadFromWeb,
                                                page->m_editFirmwarePath};
    // No port is open in this test, so the clone box alone disables and re-enables the three file
    // controls. ToggleCloneCheck flips the check itself and applies the same rule.
    page->m_chkClone->click();
    for (QWidget* control : fileControls)
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    page->m_chkClone->click();
    for (QWidget* control : fileControls)
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    page->ToggleCloneCheck();
    EXPECT_TRUE(page->IsCloneChecked());
    EXPECT_FALSE(page->m_btnChooseFile->isEnabled());
}

// While an update owns the link the clone box rests, and its rule never
// hands back a file button that the update took away.
TEST_F(FirmwarePage, TheCloneBoxCannotHandTheFileButtonsBackDuringAnUpdate)
{
    OpenForUpdate();
    Choose(temp.Write("local.ebl", ImageFor("QM41", 200)));
    CRemote_configuration* page = Page();
    page->m_btnLocalUpdate->click();
    ASSERT_TRUE(page->IsTransferRunning());
    // While the worker holds the link, the box is disabled, so a click does not change it.
    EXPECT_FALSE(page->m_chkClone->isEnabled());
    page->m_chkClone->click();
    EXPECT_FALSE(page->IsCloneChecked()) << "a disabled box takes no click";
    // setChecked bypasses the disabled state. ToggleCloneCheck then clears the box and applies its
    // rule: the path edit returns, but both file buttons stay off until the update ends.
    page->m_chkClone->setChecked(true);
    page->ToggleCloneCheck();  // cleared: the rule's turn to enable the file controls
    ASSERT_FALSE(page->IsCloneChecked());
    EXPECT_TRUE(page->m_editFirmwarePath->isEnabled());
    EXPECT_FALSE(page->m_btnChooseFile->isEnabled());
    EXPECT_FALSE(page->m_btnDownloadFromWeb->isEnabled());

    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_TRUE(page->m_chkClone->isEnabled()) << "the box comes back with the link";
    ExpectActionButtons(true);
    page->m_chkClone->click();
    EXPECT_FALSE(page->m_btnChooseFile->isEnabled());
    page->m_chkClone->click();
    EXPECT_TRUE(page->m_btnChooseFile->isEnabled());
}

TEST_F(FirmwarePage, ChosenPathIsTheOneExaminedNotATypedOne)
{
    CRemote_configuration* page = Page();
    page->m_btnChooseFile->setEnabled(true);
    const std::string first = temp.Write("first.ebl", ImageFor("QV62"));
    Choose(first);
    // A cancelled dialog leaves both the stored path and the edit box at the earlier choice.
    boxes.QueueFile(std::nullopt);
    page->m_btnChooseFile->click();  // cancelled
    EXPECT_EQ(page->m_strFirmwarePath, first);
    EXPECT_EQ(page->m_editFirmwarePath->text().toStdString(), first);
    ASSERT_EQ(boxes.FileDialogs().size(), 2u);
    // The filter is the '|'-separated list of description and pattern pairs, and the first dialog
    // is an open dialog, not a save dialog.
    EXPECT_EQ(boxes.FileDialogs()[0].filter, "ebl Files(*.ebl)|*.ebl|All Files(*.*)|*.*|");
    EXPECT_FALSE(boxes.FileDialogs()[0].save);
    Choose(first);
    page->m_editFirmwarePath->setFocus();
    const QString typed = QString::fromStdString(temp.Write("typed.ebl", ImageFor("QR41")));
    // Typing into the edit changes nothing. setText changes only the shown text, and
    // CheckFirmwareFile examines the stored path, so it finds QV62 from first.ebl, not QR41.
    QTest::keyClicks(page->m_editFirmwarePath, typed);
    EXPECT_EQ(page->m_editFirmwarePath->text().toStdString(), first) << "the box takes no typing";
    page->m_editFirmwarePath->setText(typed);
    EXPECT_EQ(page->m_strFirmwarePath, first);
    ASSERT_EQ(page->CheckFirmwareFile(), 1);
    EXPECT_EQ(dialog->m_session.m_strFirmwareModel, "QV62");

    // An empty image makes the check return 0, and the session's model keeps its earlier value.
    dialog->m_session.m_strFirmwareModel = "kept";
    Choose(temp.Write("empty.ebl", ""));
    EXPECT_EQ(page->CheckFirmwareFile(), 0);
    EXPECT_EQ(dialog->m_session.m_strFirmwareModel, "kept");
}

// One refused local update: the baud rate and flow control to open with, which image to choose
// (none, empty, QM41, QR62 or a FIFO), and the single message text expected.
struct Refusal {
    const char* name;
    const char* baud;
    const char* flow;
    enum Image { None, Empty, Matching, Other, Fifo } image;
    const char* text;
};

class FirmwarePageRefusal : public FirmwarePage, public ::testing::WithParamInterface<Refusal> {};

TEST_P(FirmwarePageRefusal, ShowsItsTextAndSendsNothing)
{
    const Refusal& refusal = GetParam();
    // The simulator's UF register is set to "1" for Software flow and "0" otherwise, alongside the
    // flow chosen in the dialog.
    sim.SetRegister("UF", std::string(refusal.flow) == "Software" ? "1" : "0");
    SelectBox(dialog->m_comboFlowControl, refusal.flow);
    Open(refusal.baud);
    ASSERT_EQ(dialog->m_pOpenButton->text(), "Close");
    if (refusal.image == Refusal::Fifo) {
        ASSERT_EQ(::mkfifo(temp.PathOf("image.ebl").c_str(), 0600), 0);
        Choose(temp.PathOf("image.ebl"));
    } else if (refusal.image != Refusal::None) {
        Choose(temp.Write("image.ebl", refusal.image == Refusal::Empty      ? std::string()
                                       : refusal.image == Refusal::Matching ? ImageFor("QM41")
                                                                            : ImageFor("QR62")));
    }
    // Clearing after the port has opened and the image is chosen means only what the update click
    // produces is counted.
    boxes.Reset();
    sim.ClearReceived();

    Page()->m_btnLocalUpdate->click();

    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{refusal.text});
    EXPECT_FALSE(Page()->IsTransferRunning());
    ExpectActionButtons(true);
    EXPECT_EQ(nm::test::ReceivedUpToNow(sim, dialog->m_session), "");
}

// A slow baud rate and software flow share one text, so the update requires both 115200 and no
// flow control. A missing, empty or FIFO image is invalid. A QR62 image refused against a QM41
// device does not match.
INSTANTIATE_TEST_SUITE_P(
    Checks, FirmwarePageRefusal,
    ::testing::Values(
        Refusal{"SlowBaud", "9600", "None", Refusal::Matching,
                "ERROR: Please change the baudrate to 115200 and flow control to 'none'."},
        Refusal{"SoftwareFlow", "115200", "Software", Refusal::Matching,
                "ERROR: Please change the baudrate to 115200 and flow control to 'none'."},
        Refusal{"NoImage", "115200", "None", Refusal::None, "ERROR: The firmware file is invalid."},
        Refusal{"EmptyImage", "115200", "None", Refusal::Empty, "ERROR: The firmware file is invalid."},
        Refusal{"FifoImage", "115200", "None", Refusal::Fifo, "ERROR: The firmware file is invalid."},
        Refusal{"OtherModel", "115200", "None", Refusal::Other,
                "ERROR: The firmware file does not match with current device."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwarePage, LocalUpdateSendsTheImageRunsItAndRereadsTheIdentity)
{
    OpenForUpdate();
    // The 1000-byte image arrives as 1024 bytes, the last 24 being fill byte 0x26.
    const std::string image = ImageFor("QM41", 1000);
    Choose(temp.Write("local.ebl", image));
    sim.SetRegister("VERSION", "2.0.0");
    // With VERSION set to 2.0.0 after the update, this copy gives the configuration page a
    // construct file named for the new version.
    std::filesystem::copy_file(constructFolder.PathOf("QM41_1.2.3.dvcon"), constructFolder.PathOf("QM41_2.0.0.dvcon"));
    CConfigurationDlg* config = dialog->m_tab->m_pConfigPage;
    // The settings are cleared first, so a filled tree later shows that they were read again after
    // the update.
    config->ClearSettings();
    sim.ClearReceived();
    std::vector<int> bar;
    // Records every progress value, so the test can check that the bar never moves backwards.
    QObject::connect(Page()->m_progress, &QProgressBar::valueChanged, [&](int value) { bar.push_back(value); });
    // Each write as the sender hands it over, so that the pauses are the
    // sender's and not stretched or shrunk by when the module got to read.
    struct Sent {
        std::chrono::steady_clock::time_point when;
        std::string bytes;
    };
    std::mutex sentLock;
    std::vector<Sent> sent;
    // The tap is installed through a lease, so this works only while no one else holds the link:
    // before the click and after the transfer.
    const auto setWriteTap = [&](std::function<void(const char*, int)> tap) {
        nm::link::LinkLease lease = dialog->m_session.TryTakeLease();
        ASSERT_TRUE(lease);
        lease.Link().SetWriteTap(std::move(tap));
    };
    setWriteTap([&](const char* bytes, int count) {
        std::lock_guard guard(sentLock);
        sent.push_back({std::chrono::steady_clock::now(), std::string(bytes, static_cast<size_t>(count))});
    });

    Page()->m_btnLocalUpdate->click();

    // The worker owns the link now: nothing else may talk to the module.
    ASSERT_TRUE(Page()->IsTransferRunning());
    EXPECT_TRUE(dialog->m_session.IsLeased());
    ExpectActionButtons(false);
    for (QWidget* control : {static_cast<QWidget*>(dialog->m_pOpenButton), static_cast<QWidget*>(dialog->m_btnReboot),
                             static_cast<QWidget*>(dialog->m_btnReload)})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    for (QWidget* control : dialog->m_tab->m_pConfigPage->DeviceControls())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // The tab change queues its echo command while the worker holds the link.
    dialog->m_tab->SetCurSel(0);  // its echo command waits for the worker
    dialog->close();
    EXPECT_TRUE(dialog->isVisible()) << "closing is refused while the worker runs";
    EXPECT_TRUE(Contains(boxes.Texts(), "A firmware update is running. Please wait until it ends."));

    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_EQ(Page()->m_staticMessage->text(), "Completed successfully.");
    EXPECT_EQ(Page()->m_progress->value(), 100);
    ASSERT_FALSE(bar.empty());
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_EQ(sim.UploadsCompleted(), 1);
    const std::string received = sim.ReceivedImage();
    ASSERT_EQ(received.size(), 1024u);
    EXPECT_EQ(received.substr(0, image.size()), image);
    EXPECT_EQ(received.substr(image.size()), std::string(1024 - image.size(), '\x26'));

    const std::string wire = sim.Received();
    // The wire must start with one "\n". "AT+BOOTLOAD\n" is 12 bytes, so the upload choice "\n1"
    // must begin exactly at entry + 12.
    const size_t entry = wire.find("AT+BOOTLOAD\n");
    ASSERT_NE(entry, std::string::npos);
    EXPECT_EQ(wire.substr(0, entry), "\n") << "one lone LF goes first";
    const size_t menu = wire.find("\n1", entry + 12);
    EXPECT_EQ(menu, entry + 12) << "then LF and the upload choice";
    const size_t firstBlock = wire.find("\x01\x01\xFE", menu);
    // Two EOTs, the line end and "2" mark the end of the upload and the run choice. ATE0 and then
    // the four identity queries must come after them, in that order.
    const size_t ends = wire.find("\x04\x04\r\n2");
    const size_t echo = wire.find("\r\nATE0\r\n", ends);
    const size_t identity = wire.find("AT+PRODUCTNAME\r\nAT+LONGADDR\r\nAT+NODENAME\r\nAT+VERSION\r\n", ends);
    ASSERT_NE(firstBlock, std::string::npos);
    ASSERT_NE(ends, std::string::npos);
    EXPECT_LT(firstBlock, ends);
    ASSERT_NE(echo, std::string::npos) << "the deferred echo goes out once the link is free";
    ASSERT_NE(identity, std::string::npos);
    EXPECT_LT(echo, identity);

    // The bootloader gets its pauses: 2.1 s before the entry, then 1 s and 2 s.
    setWriteTap(nullptr);
    // The first four writes are the lone LF, the entry, the LF and the choice "1", and each gap is
    // measured between consecutive writes.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0].bytes, "\n");
    EXPECT_EQ(sent[1].bytes, "AT+BOOTLOAD\n");
    EXPECT_EQ(sent[2].bytes, "\n");
    EXPECT_EQ(sent[3].bytes, "1");
    auto gapMs = [&](size_t from, size_t to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(sent[to].when - sent[from].when).count();
    };
    EXPECT_GE(gapMs(0, 1), 2100);
    EXPECT_GE(gapMs(1, 2), 1000);
    EXPECT_GE(gapMs(2, 3), 2000);

    EXPECT_FALSE(dialog->m_session.IsLeased());
    EXPECT_EQ(dialog->m_labelVersion->text(), "2.0.0");
    EXPECT_EQ(dialog->m_labelProductName->text(), "QM41");
    // The construct file chosen after the update is named for the model and the newly read version
    // 2.0.0.
    EXPECT_EQ(config->m_strConstructFile, "QM41_2.0.0.dvcon") << "the settings come from the new version's file";
    ASSERT_GT(config->m_settingTree->topLevelItemCount(), 0);
    EXPECT_NE(config->m_settingTree->topLevelItem(0)->text(0).toStdString(), CConfigurationDlg::kReadFailItem);
    ExpectActionButtons(true);
    EXPECT_TRUE(dialog->m_pOpenButton->isEnabled());
    EXPECT_TRUE(dialog->m_btnReboot->isEnabled());
}

// While the transfer holds the link, the Terminal page (forwarding on, keys
// typed), a tab change and command exchanges all try to use it: none of their
// bytes reaches the wire, none of the module's answers is taken from the
// transfer, and the tab's echo command follows once the link is free.
TEST_F(FirmwarePage, OthersTryingTheLinkDuringATransferLeaveItsBytesIntact)
{
    OpenForUpdate();
    QTabBar* bar = dialog->m_tab->TabBar();
    // Clicking tab 2 shows the Terminal page, which turns on forwarding of received bytes. The
    // test then returns to the firmware page.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    ASSERT_EQ(dialog->m_session.NotifyTerminal(), 1) << "the Terminal page takes received bytes";
    dialog->m_tab->SetCurSel(1);
    const std::string image = ImageFor("QM41", 3000);
    Choose(temp.Write("local.ebl", image));
    // The new firmware keeps its OK until the others have tried: the
    // transfer holds the link until then, however slow the machine.
    sim.SetRunAnswer(ModuleSimulator::RunAnswer::Nothing);
    sim.ClearReceived();
    Page()->m_btnLocalUpdate->click();
    ASSERT_TRUE(Page()->IsTransferRunning());
    // A nonzero bar means blocks are already going out when the others start trying the link.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Page()->m_progress->value() > 0; }, kUpdateDeadlineMs));

    dialog->m_tab->SetCurSel(2);
    CTerminalDlg* terminal = dialog->m_tab->m_pTerminalPage;
    terminal->m_edit->setFocus();
    QTest::keyClicks(terminal->m_edit, "zz");
    // Each of these returns at once with a refusal while the link is leased: the query gives
    // "ERROR" and the remote command gives false.
    EXPECT_EQ(dialog->QueryCommand("AT+SN\r\n", 1), "ERROR");
    EXPECT_FALSE(dialog->SendRemoteCommand("ATZ\r\n", 1, "0001"));
    dialog->OnBnClickedReboot();
    // Every answer of the upload has come once the run is asked for, and
    // the page has had each notice of them before a call queued after.
    ASSERT_TRUE(sim.WaitForReceived("\x04\r\n2", kUpdateDeadlineMs));
    bool noticed = false;
    // A call posted now runs after the worker's earlier queued notices, so the checks below see
    // every report made so far.
    nm::platform::PostToGui([&] { noticed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return noticed; }, kUpdateDeadlineMs));
    EXPECT_TRUE(Page()->IsTransferRunning()) << "the refusals did not wait for the link";
    EXPECT_EQ(terminal->ReceivedCount(), 0u) << "the page took none of the module's answers";
    // The simulator switches to application mode and sends the OK the run was waiting for, which
    // lets the transfer finish.
    sim.SetMode(ModuleSimulator::Mode::Application);
    sim.Send("\r\nOK\r\n");

    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_EQ(Page()->m_staticMessage->text(), "Completed successfully.");
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
    // The identity is reread, but no VERSION register is set here, so the version stays 1.2.3.
    EXPECT_EQ(dialog->m_labelProductName->text().toStdString() + " " + dialog->m_labelVersion->text().toStdString(), "QM41 1.2.3");
    std::string filled = image;
    // 3000 image bytes, padded with the fill byte, arrive as 3072.
    filled.resize(3072, static_cast<char>(nm::firmware::kFillByte));
    EXPECT_EQ(sim.ReceivedImage(), filled);

    const std::string wire = sim.Received();
    const size_t first = wire.find(static_cast<char>(nm::firmware::SOH));
    ASSERT_NE(first, std::string::npos);
    const std::string packets = Packets(image);
    EXPECT_EQ(wire.substr(first, packets.size()), packets) << "the blocks went out back to back";
    // Skips every EOT after the blocks. `after` lying past the blocks proves that at least one EOT
    // followed them.
    const size_t after = wire.find_first_not_of(static_cast<char>(nm::firmware::EOT), first + packets.size());
    ASSERT_NE(after, std::string::npos);
    EXPECT_GT(after, first + packets.size()) << "the end of transmission follows the last block";
    // rfind with position 0 tests whether the rest begins with this text: the line end, the run
    // choice, the echo command and the first identity query, with nothing between.
    EXPECT_EQ(wire.substr(after).rfind("\r\n2\r\nATE1\r\nAT+PRODUCTNAME\r\n", 0), 0u)
        << "the sender's line end, run, the deferred echo, the identity: " << wire.substr(after, 60);
    for (const char* foreign : {"zz", "AT+SN", "ATZ", "AT+RC"})
        EXPECT_EQ(wire.find(foreign), std::string::npos) << foreign;
}

TEST_F(FirmwarePage, BootloaderThatDoesNotEnterEndsTheUpdate)
{
    OpenForUpdate();
    Choose(temp.Write("local.ebl", ImageFor("QM41")));
    // The module answers the entry with a plain OK instead of entering the bootloader.
    sim.Script("AT+BOOTLOAD", Reply{nm::sim::OkReply()});
    sim.ClearReceived();

    Page()->m_btnLocalUpdate->click();

    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: The device does not respond."});
    EXPECT_EQ(Page()->m_staticMessage->text(), "Preparing for firmware update...");
    EXPECT_FALSE(Page()->IsTransferRunning());
    EXPECT_FALSE(dialog->m_session.IsLeased());
    ExpectActionButtons(true);
    // Only the lone LF and the entry went out. The upload choice is never sent when the bootloader
    // does not answer.
    EXPECT_EQ(nm::test::ReceivedUpToNow(sim, dialog->m_session), "\nAT+BOOTLOAD\n");
}

TEST_F(FirmwarePage, ReceiverThatNeverAsksIsATransmitErrorWithoutABox)
{
    OpenForUpdate();
    Choose(temp.Write("local.ebl", ImageFor("QM41")));
    // The simulator never sends XMODEM start requests, so no block is ever sent.
    sim.SetXmodemStartRequests(false);
    Page()->m_btnLocalUpdate->click();
    ASSERT_TRUE(Page()->IsTransferRunning());

    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_EQ(Page()->m_staticMessage->text(), "Transmit error.");
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(sim.UploadsCompleted(), 0);
    EXPECT_EQ(sim.Received().find('\x01'), std::string::npos) << "no block went out";
    ExpectActionButtons(true);
    EXPECT_FALSE(dialog->m_session.IsLeased());
    EXPECT_TRUE(dialog->m_pOpenButton->isEnabled());
}

TEST_F(FirmwarePage, NewFirmwareThatNeverSaysOkEndsAsATransmitError)
{
    OpenForUpdate();
    Choose(temp.Write("local.ebl", ImageFor("QM41")));
    sim.SetRunAnswer(ModuleSimulator::RunAnswer::Nothing);
    // The wait for the new firmware's OK is shortened to one second. The upload still completes,
    // but without the OK the transfer ends as an error and no identity query follows the run.
    Page()->m_runOkLimitMs = 1000;
    sim.ClearReceived();
    Page()->m_btnLocalUpdate->click();

    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_EQ(sim.UploadsCompleted(), 1);
    EXPECT_EQ(Page()->m_staticMessage->text(), "Transmit error.");
    const std::string wire = sim.Received();
    const size_t run = wire.find("\x04\x04\r\n2");
    ASSERT_NE(run, std::string::npos);
    EXPECT_EQ(wire.find("AT+PRODUCTNAME", run), std::string::npos) << "no identity read without the OK";
    ExpectActionButtons(true);
    EXPECT_FALSE(dialog->m_session.IsLeased());
}

TEST_F(FirmwarePage, RemoteUpdateRelaysTheImageAndReportsOnItsRow)
{
    const std::string address = "000D6F0000112233";
    sim.AddRemote(address);
    OpenForUpdate();
    const std::string image = ImageFor("QR41", 500);
    Choose(temp.Write("remote.ebl", image));
    CRemoteListCtrl* list = Page()->m_remoteList;
    for (const char* row : {"000D6F0000000001", address.c_str()}) {
        list->AddProgress(list->AppendRow({"ROUTER", row, "1.0", "QR41", "node"}));
    }
    // The page's state is set as if one row, row 1, was selected and started, so the update
    // reports on that row.
    Page()->m_updateMode = 0;
    Page()->m_currentRow = 1;
    Page()->m_selectedCount = 1;
    Page()->m_startedCount = 1;
    sim.ClearReceived();

    Page()->StartUpdate(0, 0, address);

    ASSERT_TRUE(Page()->IsTransferRunning());
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_EQ(Page()->m_staticMessage->text(), "All remote firmware updates are completed successfully.");
    EXPECT_EQ(sim.RemoteReceivedImage(address).substr(0, image.size()), image);
    EXPECT_EQ(list->ItemProgress(1), 100);
    EXPECT_EQ(list->ItemProgress(0), 0);
    // Row 1 reaches 100 while row 0 and the page's own bar stay at 0.
    EXPECT_EQ(Page()->m_progress->value(), 0) << "the local bar is not the target";
    const std::string wire = sim.Received();
    // The remote entry "AT+BOOTLOAD=1,<address>\r\n" follows the lone LF and is the only thing
    // sent before the first block.
    EXPECT_EQ(wire.substr(0, wire.find('\x01')), "\nAT+BOOTLOAD=1," + address + "\r\n");
    // No '2' appears anywhere after the end of transmission, so no run choice is sent.
    EXPECT_EQ(wire.find('2', wire.find("\x04\x04\r\n")), std::string::npos) << "a remote update runs nothing";
    ExpectActionButtons(true);
}

TEST_F(FirmwarePage, RemoteThatDoesNotStartIsReported)
{
    OpenForUpdate();
    Choose(temp.Write("remote.ebl", ImageFor("QR41")));
    Page()->m_updateMode = 0;
    // The simulator has no remote at this address, so the remote never starts. The page shows a
    // message box and a status line, and no transfer begins.
    Page()->StartUpdate(0, 0, "000D6F00DEADBEEF");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: The remote device does not respond."});
    EXPECT_EQ(Page()->m_staticMessage->text(), "Could not update remote device firmware.");
    EXPECT_FALSE(Page()->IsTransferRunning());
    ExpectActionButtons(true);
}

TEST_F(FirmwarePage, StopEndsARunningTransferAndTheWindowCanGo)
{
    OpenForUpdate();
    // A 40000-byte image keeps the transfer running long enough to stop it mid-way.
    Choose(temp.Write("local.ebl", ImageFor("QM41", 40000)));
    Page()->m_btnLocalUpdate->click();
    ASSERT_TRUE(Page()->IsTransferRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Page()->m_progress->value() > 0; }, kUpdateDeadlineMs));

    // Stopping ends the transfer as a transmit error, with no completed upload and the link free.
    Page()->StopTransfer();
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_EQ(Page()->m_staticMessage->text(), "Transmit error.");
    EXPECT_EQ(sim.UploadsCompleted(), 0);
    EXPECT_FALSE(dialog->m_session.IsLeased());

    // Gone in the middle of a transfer: the worker is stopped before the link goes.
    sim.SetMode(ModuleSimulator::Mode::Application);
    Page()->m_btnLocalUpdate->click();
    ASSERT_TRUE(Page()->IsTransferRunning());
    // Destroying the dialog mid-transfer must stop the worker before the link goes.
    dialog.reset();
    // Queued reports to the page that is gone are dropped: they all run
    // before a call queued after them.
    bool later = false;
    nm::platform::PostToGui([&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, kUpdateDeadlineMs));
    dialog = std::make_unique<CTavrixDlg>();  // for the fixture's teardown
}

}  // namespace
