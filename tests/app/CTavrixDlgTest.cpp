/*
 * Tests of the main dialog, each run against a fresh shown dialog wired by MainDialogFixture to a
 * module simulator on a pseudo-terminal. A test types into or selects the setting boxes, clicks
 * Open or other controls, and then checks three things: the bytes the simulator received, the
 * message boxes recorded by ScriptedDialogs, and the dialog's session fields. The simulator is set
 * up before Open through SetRegister, Script, SetMode and related calls, because the probing
 * happens inside the click. ClearReceived is called just before the action under test so that
 * Received holds only that action's bytes. Three parameterized suites cover typed setting text,
 * node-type answers and flow-control answers; plain TESTs cover the serial tables and the about
 * box on their own.
 */
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QImage>
#include <QPainter>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <thread>

#include "MainDialogFixture.h"
#include "WaitProbes.h"
#include "app/CAboutDlg.h"
#include "app/CMainTap.h"
#include "app/CPlaceholderPages.h"
#include "terminal/CTerminalDlg.h"
#include "terminal/CEditChar.h"
#include "app/SerialTables.h"
#include "config/CConfigurationDlg.h"
#include "firmware/CRemote_configuration.h"

using nm::platform::MsgAnswer;
using nm::sim::ModuleSimulator;
using nm::sim::Reply;
using nm::test::MainDialogFixture;

namespace {

// Gathers the controls that should work only with a port open: the reboot and reload buttons plus
// whatever the configuration and firmware pages report. Tests walk this list once closed, once
// open and again after Close. The list order does not matter, because each failure message names
// the control by its objectName.
std::vector<QWidget*> DeviceControls(CTavrixDlg& d)
{
    std::vector<QWidget*> all = {d.m_btnReboot, d.m_btnReload};
    for (auto* w : d.m_tab->m_pConfigPage->DeviceControls())
        all.push_back(w);
    for (auto* w : d.m_tab->m_pFirmwarePage->DeviceControls())
        all.push_back(w);
    return all;
}

// An empty subclass, so these tests are reported under the name MainDialog while sharing the
// fixture's SetUp and TearDown.
class MainDialog : public MainDialogFixture {};

// The dialog as SetUp leaves it, shown but with no Open clicked, so every device control must
// still be off.
TEST_F(MainDialog, StartsClosedWithTheDefaultSettings)
{
    EXPECT_EQ(dialog->windowTitle(), "Nurani Manager");
    EXPECT_EQ(dialog->m_comboSerialLine->currentText(), "");
    EXPECT_EQ(dialog->m_comboBaudRate->currentText(), "9600");
    EXPECT_EQ(dialog->m_comboDataBits->currentText(), "8");
    EXPECT_EQ(dialog->m_comboParity->currentText(), "None");
    EXPECT_EQ(dialog->m_comboStopBits->currentText(), "1");
    EXPECT_EQ(dialog->m_comboFlowControl->currentText(), "None");
    EXPECT_EQ(dialog->m_pOpenButton->text(), "Open");
    for (QWidget* control : DeviceControls(*dialog))
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(dialog->m_tab->m_pConfigPage->isVisible());
    EXPECT_FALSE(dialog->m_tab->m_pFirmwarePage->isVisible());
    EXPECT_FALSE(dialog->m_tab->m_pNetworkPage->isVisible());
    EXPECT_FALSE(dialog->m_tab->m_pGpioPage->isVisible());
    const QTabBar* tabs = dialog->m_tab->TabBar();
    // An ASSERT rather than an EXPECT, so a wrong tab count stops the test before the three
    // caption checks report failures that would only follow from it.
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "  Configuration  ");
    EXPECT_EQ(tabs->tabText(1), "  Firmware Update  ");
    EXPECT_EQ(tabs->tabText(2), "  Terminal  ");
    // Equal minimum and maximum sizes make the window fixed, with no room for a resize.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "not resizable";
}

// Each page starts at the first tab's left edge and one pixel below the tab's bottom. It ends one
// pixel inside the tab widget's right and bottom edges. For example, a tab rect at y 2 with height
// 24 puts the page top at 27. The right and bottom are computed as x plus width because
// QRect::right() is already one less than that.
TEST_F(MainDialog, PagesFillTheRectangleUnderTheFirstTab)
{
    const QRect item = dialog->m_tab->TabBar()->tabRect(0);
    const QRect page = dialog->m_tab->m_pConfigPage->geometry();
    EXPECT_EQ(page.left(), item.left());
    EXPECT_EQ(page.top(), item.y() + item.height() + 1);
    EXPECT_EQ(page.x() + page.width(), dialog->m_tab->width() - 1);
    EXPECT_EQ(page.y() + page.height(), dialog->m_tab->height() - 1);
    // The casts give the initializer list one element type; the two page pointers have different
    // classes.
    for (QWidget* other : {static_cast<QWidget*>(dialog->m_tab->m_pFirmwarePage), static_cast<QWidget*>(dialog->m_tab->m_pGpioPage)})
        EXPECT_EQ(other->geometry(), page);
}

// A bare combo box, with no dialog involved. FillSerialCombo with three entries and a default of 0
// shows the name whose value is 0. The value returned is taken from the values table at the
// selected index, not from the index itself: index 1 yields 2 and index 2 yields 1.
TEST(SerialTables, ComboValueComesFromTheSelectedItem)
{
    QComboBox box;
    box.setEditable(true);
    FillSerialCombo(&box, g_parityNames, g_parityValues, 3, 0);
    EXPECT_EQ(box.currentText(), "None");
    box.setCurrentIndex(1);
    EXPECT_EQ(GetSerialComboValue(&box, g_parityNames, g_parityValues, 3), 2);  // Even
    box.setCurrentIndex(2);
    EXPECT_EQ(GetSerialComboValue(&box, g_parityNames, g_parityValues, 3), 1);  // Odd
    // ok starts true, so the check below proves the call writes false when no item is selected.
    bool ok = true;
    box.setCurrentIndex(-1);
    EXPECT_EQ(GetSerialComboValue(&box, g_parityNames, g_parityValues, 3, &ok), 0);
    EXPECT_FALSE(ok);
}

// A typed name that matches an entry exactly yields that entry's value. Every other text yields 0
// with ok false: a word, a number missing from the table, an empty string, a trailing space, or
// letters standing in for digits.
TEST(SerialTables, ATypedNameCountsAndAnyOtherTextIsNoValue)
{
    QComboBox box;
    box.setEditable(true);
    FillSerialCombo(&box, g_baudRateNames, g_baudRateValues, 15, 9600);
    box.setEditText(QStringLiteral("115200"));
    bool ok = false;
    EXPECT_EQ(GetSerialComboValue(&box, g_baudRateNames, g_baudRateValues, 15, &ok), 115200);
    EXPECT_TRUE(ok);
    for (const char* typed : {"fast", "12345", "", "9600 ", "96OO"}) {
        // Reselecting before each typing means every case starts from a valid item, so a wrong
        // result cannot come from a missing selection.
        box.setCurrentIndex(5);  // 9600 selected, then other text typed over it
        box.setEditText(QString::fromLatin1(typed));
        ok = true;
        EXPECT_EQ(GetSerialComboValue(&box, g_baudRateNames, g_baudRateValues, 15, &ok), 0) << typed;
        EXPECT_FALSE(ok) << typed;
    }
}

// One case: the objectName of a setting box and the text typed into it.
struct TypedCase {
    const char* box;
    const char* typed;
};

class TypedSetting : public MainDialogFixture, public ::testing::WithParamInterface<TypedCase> {};

// A setting box whose text names none of its items ends Open before the
// port is touched, whatever item was selected before the typing.
TEST_P(TypedSetting, ThatNamesNoItemEndsOpenWithAnError)
{
    // The box is looked up by objectName, so each case can name a different combo.
    auto* box = dialog->findChild<QComboBox*>(QString::fromLatin1(GetParam().box));
    ASSERT_NE(box, nullptr);
    dialog->m_comboSerialLine->setEditText(QString::fromStdString(sim.SlavePath()));
    // Selecting all first makes the key clicks replace the shown text rather than append to it.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QString::fromLatin1(GetParam().typed));
    ASSERT_EQ(box->currentText(), QString::fromLatin1(GetParam().typed));
    ASSERT_GE(box->currentIndex(), 0) << "typing leaves the earlier item selected";

    ClickOpenButton();
    // Exactly one box is shown, and the simulator heard nothing, so the argument error stops Open
    // before any byte is written.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Encountered an improper argument.");
    EXPECT_EQ(dialog->m_session.m_bPortOpen.load(), 0);
    EXPECT_FALSE(dialog->m_session.IsLinkOpen());
    EXPECT_EQ(dialog->m_pOpenButton->text(), "Open");
    EXPECT_EQ(sim.Received(), "");
}

// The name generator drops the first four characters of the objectName and appends the case index.
// The index keeps names unique, because several cases share a box.
INSTANTIATE_TEST_SUITE_P(Boxes, TypedSetting,
                         ::testing::Values(TypedCase{"IDC_BAUD_RATE", "fast"}, TypedCase{"IDC_BAUD_RATE", "12345"},
                                           TypedCase{"IDC_PARITY", "Mark"}, TypedCase{"IDC_DATA_BITS", "9"},
                                           TypedCase{"IDC_STOP_BITS", "3"}, TypedCase{"IDC_FLOW_CONTROL", "fast"}),
                         [](const auto& info) { return std::string(info.param.box + 4) + std::to_string(info.index); });

// The name is typed through key events, with no item selected by index. The typed value reaches
// both the dialog's own field and the session's link settings.
TEST_F(MainDialog, ATypedNameOfAnItemOpensWithIt)
{
    dialog->m_comboSerialLine->setEditText(QString::fromStdString(sim.SlavePath()));
    dialog->m_comboBaudRate->lineEdit()->selectAll();
    QTest::keyClicks(dialog->m_comboBaudRate->lineEdit(), QStringLiteral("115200"));
    ClickOpenButton();
    EXPECT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    EXPECT_EQ(dialog->m_nBaudRate, 115200u);
    EXPECT_EQ(dialog->m_session.LinkSettings().baudRate, 115200u);
}

// The box shows every character of a usual device path, and of a longer
// one at least its end, with the whole path in its tool tip.
TEST_F(MainDialog, SerialLineBoxShowsDevicePaths)
{
    // Each short path must fit the line edit whole, with the margins added to its text width. Each
    // path is also copied to the tool tip.
    QComboBox* box = dialog->m_comboSerialLine;
    QLineEdit* edit = box->lineEdit();
    const QFontMetrics metrics(edit->font());
    for (const char* path : {"/dev/pts/0", "/dev/pts/12", "/dev/ttyS0", "/dev/ttyS3"}) {
        box->setEditText(QString::fromLatin1(path));
        // QLineEdit keeps 2 pixels clear on either side of its text.
        EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(path)) + 4, edit->contentsRect().width()) << path;
        EXPECT_EQ(box->toolTip().toStdString(), path);
    }
    const QString longPath = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // The window must be active before setFocus can give the line edit focus; the ASSERT below
    // relies on that.
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    box->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    box->setEditText(longPath);
    edit->home(false);  // the start in view, as after Home
    // Moving focus to another box ends the editing. The cursor must then sit at the path's length,
    // which scrolls the end of a long path into view.
    dialog->m_comboBaudRate->setFocus();
    EXPECT_EQ(edit->cursorPosition(), longPath.size()) << "the end is in view once the editing is done";
    EXPECT_EQ(box->toolTip(), longPath);
}

TEST_F(MainDialog, ModuleAnsweringOkToEverythingBringsUpWithTheExactTranscript)
{
    // A second simulator that answers OK to every command, so the identity answers come back
    // empty. The expected transcript is the full command order of Open: the echo and reset
    // commands, a second echo check, the identity queries, a third echo check and the flow-control
    // query.
    ModuleSimulator okSim;
    okSim.SetUnknownAnswer(nm::sim::UnknownAnswer::Ok);
    dialog->m_comboSerialLine->setEditText(QString::fromStdString(okSim.SlavePath()));
    ClickOpenButton();
    EXPECT_EQ(okSim.Received(),
              "\r\nATE0\r\nATR1\r\n\r\nATE0\r\nAT+NODETYPE\r\nAT+PRODUCTNAME\r\nAT+LONGADDR\r\nAT+NODENAME\r\n"
              "AT+VERSION\r\n\r\nATE0\r\nAT+UF\r\n");
    EXPECT_EQ(dialog->m_pOpenButton->text(), "Close");
    EXPECT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    // Empty identity answers name no file that may be opened: the page
    // keeps the name, asks, then finds none.
    EXPECT_EQ(dialog->m_tab->m_pConfigPage->m_strConstructFile, "_.dvcon");
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "WARNING");
    EXPECT_EQ(boxes.Boxes()[1].text.rfind("ERROR: Could not recognize the firmware version.", 0), 0u);
    // Closed here while okSim, a local of this body, still exists; TearDown runs only after it is
    // gone.
    dialog->m_session.CloseLink();
}

// The answers come from the sample identity the fixture gives the simulator. The resulting
// construct file name matches the file SetUp copied, so Open shows no box.
TEST_F(MainDialog, OpenShowsTheIdentityAndEnablesTheDeviceControls)
{
    Open();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(dialog->m_labelProductName->text(), "QM41");
    EXPECT_EQ(dialog->m_labelEuiAddress->text(), "000D6F0000ABCDEF");
    EXPECT_EQ(dialog->m_labelNodeName->text(), "SIM-NODE");
    EXPECT_EQ(dialog->m_labelVersion->text(), "1.2.3");
    for (QWidget* control : DeviceControls(*dialog))
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_EQ(dialog->m_tab->m_pConfigPage->m_strConstructFile, "QM41_1.2.3.dvcon");

    // A screenshot for a human eye: every label readable, nothing clipped.
    EXPECT_TRUE(dialog->grab().save(QStringLiteral(NM_TEST_OUTPUT_DIR "/main-dialog-open.png")));
}

// One case: the simulator's answer to the node-type query, and the sleepy flag that answer should
// set.
struct SleepyCase {
    const char* nodeType;
    int sleepy;
};

class SleepyFlag : public MainDialogFixture, public ::testing::WithParamInterface<SleepyCase> {};

// Only the exact answer "4" marks the device sleepy; a leading zero, a leading space or an error
// reply leave the flag 0. Reboot on a sleepy device sends a line feed before the reset command.
// Close leaves the flag as it was.
TEST_P(SleepyFlag, FollowsTheExactNodeTypeAnswerAndLeadsReboot)
{
    const auto& c = GetParam();
    // The text "ERROR" picks a scripted error reply in place of a register value.
    if (std::string(c.nodeType) == "ERROR")
        sim.Script("AT+NODETYPE", Reply{.text = nm::sim::ErrorReply()});
    else
        sim.SetRegister("NODETYPE", c.nodeType);
    Open();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    EXPECT_EQ(dialog->m_session.m_bSleepyDevice, c.sleepy);

    // Cleared after Open, so Received holds only the bytes the reboot button sends.
    sim.ClearReceived();
    QTest::mouseClick(dialog->m_btnReboot, Qt::LeftButton);
    EXPECT_EQ(sim.Received(), c.sleepy ? "\nATZ\r\n" : "ATZ\r\n");

    ClickOpenButton();  // Close keeps the flag
    EXPECT_EQ(dialog->m_session.m_bSleepyDevice, c.sleepy);
}

INSTANTIATE_TEST_SUITE_P(Answers, SleepyFlag,
                         ::testing::Values(SleepyCase{"4", 1}, SleepyCase{"04", 0}, SleepyCase{" 4", 0},
                                           SleepyCase{"ERROR", 0}));

// One case: the flow-control item selected, the module's answer to the flow-control query, and
// whether a warning box is expected.
struct FlowCase {
    const char* chosen;
    const char* moduleAnswer;
    bool warned;
};

class FlowControlCheck : public MainDialogFixture, public ::testing::WithParamInterface<FlowCase> {};

// The warning appears only when the module's answer names a different mode from the selected one.
// Hardware with "0" warns and None with "2" warns. Matching answers and an error reply pass
// without a box.
TEST_P(FlowControlCheck, WarnsOnlyWhenTheModuleDiffers)
{
    const auto& c = GetParam();
    if (std::string(c.moduleAnswer) == "ERROR")
        sim.Script("AT+UF", Reply{.text = nm::sim::ErrorReply()});
    else
        sim.SetRegister("UF", c.moduleAnswer);
    SelectBox(dialog->m_comboFlowControl, c.chosen);
    Open();
    EXPECT_EQ(dialog->m_session.m_bPortOpen.load(), 1) << "the port stays open either way";
    const std::vector<std::string> expected =
        c.warned ? std::vector<std::string>{"WARNING: Flow control setting differs from local device configuration."}
                 : std::vector<std::string>{};
    EXPECT_EQ(boxes.Texts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, FlowControlCheck,
                         ::testing::Values(FlowCase{"Hardware", "2", false}, FlowCase{"Hardware", "0", true},
                                           FlowCase{"Hardware", "ERROR", false}, FlowCase{"Software", "1", false},
                                           FlowCase{"None", "2", true}));

// An empty path and a path that does not exist give the same error text. Each box carries the
// application name as its caption.
TEST_F(MainDialog, FailuresOfOpenShowTheirTexts)
{
    dialog->m_comboSerialLine->setEditText(QString());
    ClickOpenButton();
    dialog->m_comboSerialLine->setEditText(QStringLiteral("/dev/no-such-port"));
    ClickOpenButton();
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"ERROR: Could not open serial port.",
                                                       "ERROR: Could not open serial port."}));
    for (const auto& box : boxes.Boxes())
        EXPECT_EQ(box.caption, nm::platform::ApplicationName());
    EXPECT_EQ(dialog->m_session.m_bPortOpen.load(), 0);
    EXPECT_EQ(dialog->m_pOpenButton->text(), "Open");
}

// A silent reply to the echo command counts as no answer. Open reports the error and leaves the
// port and the link closed.
TEST_F(MainDialog, ADeadEchoCheckClosesThePort)
{
    sim.Script("ATE0", Reply{.text = {}, .silent = true});
    Open();
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"ERROR: The local device does not respond. Please check baud rate."});
    EXPECT_EQ(dialog->m_session.m_bPortOpen.load(), 0);
    EXPECT_FALSE(dialog->m_session.IsLinkOpen());
    EXPECT_EQ(dialog->m_pOpenButton->text(), "Open");
}

TEST_F(MainDialog, AModuleThatNeverAnswersIsReported)
{
    // Only a bootloader at a rate nobody uses: every byte is line noise to it.
    sim.SetMode(ModuleSimulator::Mode::Bootloader);
    // The simulator listens only at this rate, so the normal probe hears nothing back.
    sim.SetBootloaderBaud(57600);
    Open();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: The device does not respond."});
    EXPECT_EQ(dialog->m_session.m_bPortOpen.load(), 0);
    EXPECT_FALSE(dialog->m_session.IsLinkOpen());
    // The probe switched to the bootloader's rate and tried the menu.
    EXPECT_TRUE(sim.WaitForReceived("\x03\n", 5000));
}

// A bootloader at the probed rate answering with its menu makes Open ask whether to reload. The
// queued No leaves the port closed, but the menu choice bytes still go out.
TEST_F(MainDialog, ABootloaderThatComesBackAsksToReloadAndNoClosesSilently)
{
    sim.SetMode(ModuleSimulator::Mode::Bootloader);
    sim.SetBootloaderBaud(115200);
    sim.SetRunAnswer(ModuleSimulator::RunAnswer::Menu);
    // Queued before the click, because the question box is shown during Open.
    boxes.QueueAnswer(MsgAnswer::No);
    Open();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "The local device's firmware was demaged. Do you want to reload?");
    EXPECT_EQ(boxes.Boxes()[0].buttons, nm::platform::MsgButtons::YesNo);
    EXPECT_EQ(boxes.Boxes()[0].icon, nm::platform::MsgIcon::Question);
    EXPECT_EQ(dialog->m_session.m_bPortOpen.load(), 0);
    EXPECT_FALSE(dialog->m_session.IsLinkOpen());
    EXPECT_NE(sim.Received().find("\x03\n"), std::string::npos);
    // The "\n" after "2" goes out just before the port closes; the module may
    // read it a moment later.
    EXPECT_TRUE(sim.WaitForReceived("2\n", 5000));
}

// WindowClicks posts three clicks on the Open button from another thread while Open is still
// blocked in its waits. Once they are delivered, no box may appear and no byte may be sent.
TEST_F(MainDialog, ClicksGivenWhileOpenWaitsOnABootloaderAreNotReplayed)
{
    sim.SetMode(ModuleSimulator::Mode::Bootloader);
    sim.SetBootloaderBaud(115200);
    sim.SetRunAnswer(ModuleSimulator::RunAnswer::Menu);
    boxes.QueueAnswer(MsgAnswer::No);
    nm::test::WindowClicks onOpen(dialog->m_pOpenButton, 3);
    bool clicked = false;
    // The probe's first byte reaches the module some seconds into the waits.
    std::thread module([&] {
        clicked = sim.WaitForReceived("\x03", 20000);
        if (clicked)
            onOpen.Post();
    });
    Open();
    module.join();
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(sim.WaitForReceived("2\n", 5000));
    // A snapshot of the bytes heard once the menu choice has arrived, to compare after the posted
    // clicks run.
    const std::string heard = sim.Received();
    // Delivers the posted clicks now, after Open has returned.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "the port was opened again";
    EXPECT_EQ(sim.Received(), heard);
    EXPECT_FALSE(dialog->m_session.IsLinkOpen());
    EXPECT_EQ(dialog->m_pOpenButton->text(), "Open");
}

TEST_F(MainDialog, CloseRestoresTheClosedStateAndKeepsTheSleepyFlag)
{
    sim.SetRegister("NODETYPE", "4");
    Open();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    // Non-default values are put into the configuration page and the session, so the Close below
    // must be seen resetting each of them.
    CConfigurationDlg* config = dialog->m_tab->m_pConfigPage;
    config->m_remoteCheck->setChecked(true);
    config->m_pFactoryButton->setText(QStringLiteral("Reboot"));
    config->m_strRemoteProduct = "QM41";
    config->m_strRange = "0 ~ 1";
    config->m_strRangeLabel = "Range: ";
    dialog->m_session.m_bRemoteMode = 1;

    sim.ClearReceived();
    ClickOpenButton();
    // Close sends only the echo-on command before closing.
    EXPECT_EQ(sim.Received(), "ATE1\r\n");
    EXPECT_EQ(dialog->m_pOpenButton->text(), "Open");
    EXPECT_EQ(dialog->m_session.m_bPortOpen.load(), 0);
    EXPECT_EQ(dialog->m_session.m_bRemoteMode, 0);
    EXPECT_EQ(dialog->m_session.m_bSleepyDevice, 1);
    for (QLabel* label : {dialog->m_labelProductName, dialog->m_labelEuiAddress, dialog->m_labelNodeName,
                          dialog->m_labelVersion})
        EXPECT_EQ(label->text(), "");
    for (QWidget* control : DeviceControls(*dialog))
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(config->m_remoteCheck->isChecked());
    EXPECT_EQ(config->m_pFactoryButton->text(), "Restore to Factory Default");
    EXPECT_EQ(config->m_strRemoteProduct, "");
    EXPECT_EQ(config->m_strRange, "");
    EXPECT_EQ(config->m_strRangeLabel, "");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(MainDialog, ReloadReadsTheSixBoxesAgain)
{
    // Opened at 9600, then two boxes are changed without closing. Reload must pick up the new baud
    // rate and stop bits.
    Open("9600");
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    SelectBox(dialog->m_comboBaudRate, "115200");
    SelectBox(dialog->m_comboStopBits, "2");
    sim.ClearReceived();
    QTest::mouseClick(dialog->m_btnReload, Qt::LeftButton);
    EXPECT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    EXPECT_EQ(dialog->m_nBaudRate, 115200u);
    EXPECT_EQ(dialog->m_session.LinkSettings().baudRate, 115200u);
    EXPECT_EQ(dialog->m_session.LinkSettings().stopBits, 2);
    // rfind with position 0 checks that the transcript starts with the echo-on command sent by the
    // closing half of the reload.
    EXPECT_EQ(sim.Received().rfind("ATE1\r\n", 0), 0u) << "the first run closes";
}

TEST_F(MainDialog, CloneBoxFollowsTheProductName)
{
    CRemote_configuration* firmware = dialog->m_tab->m_pFirmwarePage;
    // The clone check starts checked. The first product name below must clear and disable it, and
    // enable the path box.
    firmware->ToggleCloneCheck();  // checked: the file controls are off
    ASSERT_TRUE(firmware->IsCloneChecked());
    sim.SetRegister("PRODUCTNAME", "QM62L");
    Open();
    EXPECT_FALSE(firmware->m_chkClone->isChecked());
    EXPECT_FALSE(firmware->m_chkClone->isEnabled());
    EXPECT_TRUE(firmware->m_editFirmwarePath->isEnabled());
    ClickOpenButton();

    // The box was cleared by the first Open, so this toggle checks it again before a different
    // product is opened.
    firmware->ToggleCloneCheck();
    sim.SetRegister("PRODUCTNAME", "QM41");
    Open();
    EXPECT_TRUE(firmware->m_chkClone->isChecked()) << "another product leaves the check alone";
    EXPECT_TRUE(firmware->m_chkClone->isEnabled());
}

// With the port closed, switching tabs writes nothing. With it open, entering Terminal sends the
// echo-on command and leaving Terminal sends echo-off, each preceded by a line break.
TEST_F(MainDialog, TabChangesSendTheEchoCommandOnlyWithThePortOpen)
{
    CMainTap* tab = dialog->m_tab;
    tab->SetCurSel(2);
    tab->SetCurSel(0);
    EXPECT_EQ(sim.Received(), "");
    EXPECT_TRUE(tab->m_pConfigPage->isVisible());

    Open();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    sim.ClearReceived();
    tab->SetCurSel(2);
    EXPECT_TRUE(tab->m_pTerminalPage->isVisible());
    EXPECT_FALSE(tab->m_pConfigPage->isVisible());
    tab->SetCurSel(1);
    EXPECT_TRUE(tab->m_pFirmwarePage->isVisible());
    EXPECT_EQ(sim.Received(), "\r\nATE1\r\n\r\nATE0\r\n");
}

TEST_F(MainDialog, ForwardingFollowsMouseClicksOnly)
{
    CMainTap* tab = dialog->m_tab;
    QTabBar* bar = tab->TabBar();
    // Clicks the centre of a tab, so the tab bar sees a real mouse press rather than a SetCurSel
    // call.
    auto click = [&](int index) { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center()); };

    // The expected NotifyTerminal values in order are 0, 1, 0, then 0 after the keyboard move,
    // then 1.
    click(0);  // the first click on Configuration changes nothing
    EXPECT_EQ(dialog->m_session.NotifyTerminal(), 0);
    click(2);
    EXPECT_EQ(tab->GetCurSel(), 2);
    EXPECT_EQ(dialog->m_session.NotifyTerminal(), 1);
    click(1);
    EXPECT_EQ(dialog->m_session.NotifyTerminal(), 0);
    // With the keyboard to Terminal: the page changes, forwarding stays off.
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(tab->GetCurSel(), 2);
    EXPECT_TRUE(tab->m_pTerminalPage->isVisible());
    EXPECT_EQ(dialog->m_session.NotifyTerminal(), 0);
    click(0);
    EXPECT_EQ(dialog->m_session.NotifyTerminal(), 1);
}

// The wheel would change the page without the click that switches terminal
// forwarding, leaving the Terminal page blank.
TEST_F(MainDialog, TheWheelOverTheTabRowLeavesThePageAsItIs)
{
    Open();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    sim.ClearReceived();
    CMainTap* tab = dialog->m_tab;
    QTabBar* bar = tab->TabBar();
    const QPointF at = bar->tabRect(1).center();
    for (const int delta : {-120, -120, 120}) {
        // The wheel event carries no pixel delta, only a vertical angle delta of one notch, given
        // at the centre of the second tab.
        QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &wheel);
    }
    // Two notches one way and one back would otherwise move the page; it must stay on the first
    // tab.
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_TRUE(tab->m_pConfigPage->isVisible());

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    EXPECT_EQ(sim.Received(), "\r\nATE1\r\n") << "only the click's echo command went out";
    EXPECT_EQ(dialog->m_session.NotifyTerminal(), 1);
}

TEST_F(MainDialog, EnterAndEscapeDoNotCloseButTheCloseBoxDoes)
{
    Open();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    QTest::keyClick(dialog->m_comboBaudRate, Qt::Key_Escape);
    QTest::keyClick(dialog->m_comboBaudRate, Qt::Key_Return);
    // Escape and Return on a combo box and Escape on the dialog must leave it shown.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());

    sim.ClearReceived();
    // close() returns true, and closing with the port open sends the echo-on command and closes
    // the link.
    EXPECT_TRUE(dialog->close());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(sim.Received(), "ATE1\r\n");
    EXPECT_FALSE(dialog->m_session.IsLinkOpen());
}

TEST_F(MainDialog, WindowMenuHoldsWebUpdateAndAbout)
{
    // The menu holds exactly four actions: a separator, web update, a separator and About.
    const auto actions = dialog->m_windowMenu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[0]->isSeparator());
    EXPECT_EQ(actions[1]->text(), "Web update(&U)");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "About Nurani Manager(&A)...");
    EXPECT_EQ(dialog->m_menuButton->menu(), dialog->m_windowMenu);

    actions[1]->trigger();  // answered No
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Web update");
    EXPECT_EQ(boxes.Boxes()[0].text, "Would you like to update this manager from web server?");
    EXPECT_EQ(boxes.Boxes()[0].buttons, nm::platform::MsgButtons::YesNo);
}

// The marks darker than the button's background, each a group of touching
// pixels: one for every arrow drawn.
int DarkMarks(const QImage& image)
{
    const int background = qGray(image.pixel(0, 0));
    // One flag per pixel, in row-major order, so that no pixel starts or joins a second group.
    std::vector<bool> seen(static_cast<size_t>(image.width() * image.height()), false);
    const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < background - 80; };
    int marks = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (seen[static_cast<size_t>(y * image.width() + x)] || !dark(x, y))
                continue;
            ++marks;
            // An explicit stack replaces recursion, so a large mark cannot run deep on the call
            // stack.
            std::vector<QPoint> open = {QPoint(x, y)};
            seen[static_cast<size_t>(y * image.width() + x)] = true;
            while (!open.empty()) {
                const QPoint p = open.back();
                open.pop_back();
                // All eight neighbours are visited; the centre itself is skipped only because it
                // is already marked seen.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = p.x() + dx;
                        const int ny = p.y() + dy;
                        if (nx < 0 || ny < 0 || nx >= image.width() || ny >= image.height())
                            continue;
                        const size_t at = static_cast<size_t>(ny * image.width() + nx);
                        if (!seen[at] && dark(nx, ny)) {
                            seen[at] = true;
                            open.emplace_back(nx, ny);
                        }
                    }
            }
        }
    }
    return marks;
}

TEST_F(MainDialog, TheMenuButtonDrawsOneArrow)
{
    const QImage image = dialog->m_menuButton->grab().toImage();
    EXPECT_EQ(DarkMarks(image), 1);
}

TEST_F(MainDialog, AboutBoxShowsTheVersion)
{
    // The about box runs its own modal loop, so its checks are queued to run inside that loop.
    // Clicking its OK button ends the loop and lets OnSysCommand return. An ASSERT here returns
    // only from the lambda.
    QTimer::singleShot(0, [] {
        QWidget* about = QApplication::activeModalWidget();
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->windowTitle(), "About Nurani Manager");
        auto* text = about->findChild<QLabel*>(QStringLiteral("IDC_VERSION_TEXT"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), "Nurani Manager ver 1.0.11");
        auto* ok = about->findChild<QPushButton*>(QStringLiteral("IDOK"));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), QString::fromUtf8("확인"));
        ok->click();
    });
    dialog->OnSysCommand(CTavrixDlg::IDM_ABOUTBOX);
}

// The OK button's caption is Korean: some installed font must draw it, or it
// shows as empty boxes, drawn the same as characters that no font has.
TEST(AboutBox, AFontDrawsTheKoreanCaption)
{
    // A standalone about box with no main dialog, so the test needs only its button's font and
    // caption.
    CAboutDlg about;
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("IDOK"));
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Korean).isEmpty()) << "no installed font has Hangul";
    // Draws text in the button's font, black on a white 120 by 40 image. Two strings give equal
    // images only if both come out as the same missing-glyph marks.
    const auto draw = [&](const QString& text) {
        QImage image(QSize(120, 40), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(ok->font());
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
        return image;
    };
    const QString unassigned = QString(QChar(0xE000)) + QChar(0xE001);  // private use: in no font
    EXPECT_TRUE(draw(ok->text()) != draw(unassigned)) << "the caption is drawn as missing glyphs";
    about.show();
    EXPECT_TRUE(about.grab().save(QStringLiteral(NM_TEST_OUTPUT_DIR "/about-box.png")));
}

}  // namespace

namespace {

// Clicking the Terminal tab turns the module's echo on. Bytes sent by the simulator appear in the
// terminal text within five seconds. Text typed in the terminal's edit box, followed by Return,
// reaches the module ending in a carriage return.
TEST_F(MainDialog, TerminalTabShowsReceivedBytesAndSendsTypedOnes)
{
    Open();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    QTabBar* bar = dialog->m_tab->TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    ASSERT_TRUE(dialog->m_tab->m_pTerminalPage->isVisible());
    EXPECT_TRUE(sim.Echo()) << "the terminal tab turns the module's echo on";

    CTerminalDlg* terminal = dialog->m_tab->m_pTerminalPage;
    sim.Send("hello\r\n");
    // Polled rather than checked once, because the bytes arrive through the event loop after Send
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->Text().find("hello") != std::string::npos; }, 5000));

    sim.ClearReceived();
    terminal->m_edit->setFocus();
    QTest::keyClicks(terminal->m_edit, "at");
    QTest::keyClick(terminal->m_edit, Qt::Key_Return);
    EXPECT_TRUE(sim.WaitForReceived("at\r", 2000)) << "Enter reaches the module from the terminal box";
    EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
