/*
 * GUI tests of the configuration page inside the main dialog. A simulated module is defined from a
 * sample construct file. The tests drive the page's setting tree, value edit, value combo and
 * buttons, then check the bytes the simulator received and the message boxes shown. Open reads the
 * module's version to choose a construct file from a temporary folder, which the page uses as its
 * construct folder. Selecting a setting reads its value, Save writes it, and the factory button
 * restores defaults locally or restarts a remote module. The last tests check FillComboBox and the
 * tree icon on their own.
 */
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ConstructFileModule.h"
#include "MainDialogFixture.h"
#include "TempFolder.h"
#include "app/CMainTap.h"
#include "config/CConfigurationDlg.h"
#include "config/FillComboBox.h"
#include "config/TreeIcons.h"
#include "webupdate/UpdateServer.h"

using nm::platform::MsgAnswer;
using nm::platform::MsgButtons;
using nm::platform::MsgIcon;
using nm::sim::ConstructFileModule;
using nm::sim::Reply;

namespace {

constexpr const char* kSample = "QM41_1.2.3.dvcon";
constexpr const char* kRemote = "000D6F0000123456";
// These strings are compared exactly with the texts the page shows, CRLF breaks included.
constexpr const char* kNoResponse =
    "ERROR: The device does not respond. \r\nPlease make sure that the device is conncted correctly and turned on.";
constexpr const char* kQuestion =
    "WARNING: Could not recognize the firmware version.\r\nMaybe this manager is out of date. Would you like to "
    "update this manager?";
constexpr const char* kNoFile =
    "ERROR: Could not recognize the firmware version.\r\nPlease uninstall this manager and intall the latest manager.";

// NM_CONSTRUCT_DATA is a folder defined at build time; the sample file is copied from there into
// the temporary folder.
std::string SamplePath() { return std::string(NM_CONSTRUCT_DATA) + "/" + kSample; }

// Reads in binary mode so that CR, LF and bytes that are not UTF-8 come through unchanged.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ConfigPage : public nm::test::MainDialogFixture {
protected:
    // The base SetUp must run first, because it creates the dialog the page is taken from;
    // defining the sample module on the simulator gives it registers for every setting in the
    // file.
    void SetUp() override
    {
        MainDialogFixture::SetUp();
        page = dialog->m_tab->m_pConfigPage;
        page->SetConstructFolder(folder.Folder());
        module.DefineOn(sim);
    }
    // Opens with the sample construct file in the folder and forgets the bring-up's traffic.
    void OpenWithSample()
    {
        folder.Write(kSample, ReadAll(SamplePath()));
        Open();
        ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
        // The bring-up traffic is cleared, so Received() shows only what the test itself caused.
        sim.ClearReceived();
    }
    // The session flag and the page's address are both set: the remote prefix the tests expect
    // carries the page's address.
    void GoRemote()
    {
        module.DefineOnRemote(sim, kRemote);
        dialog->m_session.m_bRemoteMode = 1;
        page->m_strRemoteLongAddress = kRemote;
    }
    // Searches every top-level item with the category's text, since separate runs of one category
    // give separate items. occurrence is tested and then decremented on each match, so 1 skips the
    // first match and returns the second.
    QTreeWidgetItem* Item(const char* category, const char* name = nullptr, int occurrence = 0)
    {
        QTreeWidget* tree = page->m_settingTree;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = tree->topLevelItem(i);
            if (top->text(0) != category)
                continue;
            if (name == nullptr)
                return top;
            for (int j = 0; j < top->childCount(); ++j)
                if (top->child(j)->text(0) == name && occurrence-- == 0)
                    return top->child(j);
        }
        // A missing item fails the test but returns null, which the callers then pass to
        // setCurrentItem.
        ADD_FAILURE() << "no tree item " << category << "/" << (name ? name : "");
        return nullptr;
    }
    void Select(QTreeWidgetItem* item) { page->m_settingTree->setCurrentItem(item); }
    void Select(const char* category, const char* name = nullptr) { Select(Item(category, name)); }

    nm::test::TempFolder folder;
    ConstructFileModule module{SamplePath()};
    CConfigurationDlg* page = nullptr;
};

TEST_F(ConfigPage, OpenLoadsTheModulesConstructFileCollapsedWithNothingSelected)
{
    OpenWithSample();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(page->m_strConstructFile, kSample);
    QTreeWidget* tree = page->m_settingTree;
    // The children add up to 5+1+2+2+3 = 13 settings, the m_nSettingCount seen in the close test.
    const std::vector<std::pair<QString, int>> expected = {
        {"Network Settings", 5}, {"Radio", 1}, {"Serial Port", 2}, {"Security Settings", 2}, {"Device Information", 3}};
    ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        EXPECT_EQ(tree->topLevelItem(i)->text(0), expected[i].first);
        EXPECT_EQ(tree->topLevelItem(i)->childCount(), expected[i].second);
        EXPECT_FALSE(tree->topLevelItem(i)->isExpanded());
    }
    // UserRole holds the item's position among the loaded records; Firmware Version is the 13th,
    // so its position is 12.
    EXPECT_EQ(Item("Device Information", "Firmware Version")->data(0, Qt::UserRole).toInt(), 12);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_FALSE(page->m_btnSave->isEnabled());
    EXPECT_FALSE(page->m_editValue->isEnabled());
    EXPECT_FALSE(page->m_valueCombo->isEnabled());
    EXPECT_EQ(sim.Received(), "") << "loading sends nothing";
}

// Selecting a setting sends one read, fills title, description and range, and enables the edit box
// and Save.
TEST_F(ConfigPage, SelectingASettingShowsItAndReadsItsValue)
{
    OpenWithSample();
    sim.SetRegister("POLL", "2500");
    Select("Network Settings", "Poll Interval");
    // A local read is the command from the construct file followed by CRLF, with nothing before
    // it.
    EXPECT_EQ(sim.Received(), "AT+POLL\r\n");
    EXPECT_EQ(page->m_groupSetting->title(), "Poll Interval");
    EXPECT_EQ(page->m_labelDescription->text(), "Time in milliseconds between two polls of a sleepy end device");
    EXPECT_EQ(page->m_labelRangeLabel->text(), "Range: ");
    // A range is shown as "min ~ max".
    EXPECT_EQ(page->m_labelRange->text(), "100 ~ 60000");
    EXPECT_EQ(page->m_editValue->text(), "2500");
    EXPECT_TRUE(page->m_editValue->isEnabled());
    EXPECT_TRUE(page->m_btnSave->isEnabled());
    EXPECT_FALSE(page->m_valueCombo->isEnabled());

    // A setting without bounds clears the range; a category keeps it and reads nothing.
    Select("Network Settings", "Node Name");
    EXPECT_EQ(page->m_labelRange->text(), "");
    // Channel is selected first so that the category below shows the range Channel left behind.
    Select("Network Settings", "Channel");
    sim.ClearReceived();
    Select("Radio");
    EXPECT_EQ(sim.Received(), "");
    EXPECT_EQ(page->m_groupSetting->title(), "Radio");
    EXPECT_EQ(page->m_labelDescription->text(), "");
    EXPECT_EQ(page->m_labelRange->text(), "11 ~ 26");
    EXPECT_FALSE(page->m_btnSave->isEnabled());
    EXPECT_FALSE(page->m_editValue->isEnabled());
    EXPECT_EQ(page->m_editValue->text(), "");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ConfigPage, ListSettingsSelectTheItemTheModuleAnswers)
{
    // Each case sets the register and selects the setting, then checks which combo item the answer
    // chose.
    struct Case {
        const char* category;
        const char* name;
        const char* reg;
        const char* answer;
        int index;  // -1: nothing selected
    };
    // Node Type answer 3 gives item 2 through its value list. Baud Rate has no value list, so 7 is
    // taken as position 7, and 9 lies past its 8 items, so nothing is selected.
    const Case cases[] = {
        {"Network Settings", "Node Type", "NODETYPE", "3", 2},
        {"Radio", "Transmit Power", "TXPWR", "3", 3},
        {"Radio", "Transmit Power", "TXPWR", "7", 0},  // no value matches
        {"Serial Port", "Baud Rate", "BR", "7", 7},    // no value list: the position
        {"Serial Port", "Baud Rate", "BR", "9", -1},
    };
    OpenWithSample();
    for (const Case& c : cases) {
        sim.SetRegister(c.reg, c.answer);
        // Reselecting the current item would not read again, so the category is selected in
        // between.
        Select(c.category);  // a change of selection is what reads
        Select(c.category, c.name);
        EXPECT_TRUE(page->m_valueCombo->isEnabled()) << c.name;
        EXPECT_FALSE(page->m_editValue->isEnabled()) << c.name;
        EXPECT_EQ(page->m_valueCombo->currentIndex(), c.index) << c.name << " " << c.answer;
    }
    EXPECT_EQ(page->m_valueCombo->count(), 8);
    EXPECT_EQ(page->m_valueCombo->itemText(7), "115200");
}

// The first and the last character a line edit shows, as it draws itself.
std::pair<int, int> ShownCharacters(QLineEdit* box)
{
    // grab() makes the widget lay itself out and paint, so cursorPositionAt reflects the scroll it
    // has now; the text is sampled at mid-height at both edges.
    box->grab();
    const int middle = box->height() / 2;
    return {box->cursorPositionAt(QPoint(0, middle)), box->cursorPositionAt(QPoint(box->width() - 1, middle))};
}

// A value too long for its box shows its start, "Sleepy End Device" and not
// "leepy End Device": after a read, and after the user picks an item.
TEST_F(ConfigPage, ValuesTooLongForTheirBoxShowTheirStart)
{
    // first == 0 shows the start is in view; last < size shows the text is longer than the box, so
    // the check means something.
    OpenWithSample();
    QLineEdit* comboText = page->m_valueCombo->lineEdit();
    const auto expectStart = [](QLineEdit* box, const QString& text) {
        EXPECT_EQ(box->text(), text);
        const auto [first, last] = ShownCharacters(box);
        EXPECT_EQ(first, 0) << text.toStdString();
        EXPECT_LT(last, text.size()) << "its end is in view, or it fits its box: " << text.toStdString();
    };

    Select("Security Settings", "Network Key");
    expectStart(page->m_editValue, "0123456789ABCDEF0123456789ABCDEF");
    sim.SetRegister("NODETYPE", "4");
    Select("Network Settings", "Node Type");
    expectStart(comboText, "Sleepy End Device");

    sim.SetRegister("NODETYPE", "1");
    Select("Network Settings");
    Select("Network Settings", "Node Type");
    ASSERT_EQ(comboText->text(), "Coordinator");
    // The window must be active and the combo focused before key clicks sent to the window reach
    // the combo's line edit.
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    page->m_valueCombo->setFocus();
    ASSERT_TRUE(comboText->hasFocus());
    // From Coordinator at item 0, three Down presses reach item 3, Sleepy End Device, which is
    // chosen by the user this time rather than by a read.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Down);
    expectStart(comboText, "Sleepy End Device");
}

// A GET setting is still read and shown in an enabled edit box, but Save stays off.
TEST_F(ConfigPage, ReadOnlySettingIsReadButCannotBeSaved)
{
    OpenWithSample();
    Select("Device Information", "Product Name");
    EXPECT_EQ(sim.Received(), "AT+PRODUCTNAME\r\n");
    EXPECT_EQ(page->m_editValue->text(), "QM41");
    EXPECT_TRUE(page->m_editValue->isEnabled());
    EXPECT_FALSE(page->m_btnSave->isEnabled());
}

TEST_F(ConfigPage, RemoteModeReadsAndSavesThroughTheRemoteLongAddress)
{
    OpenWithSample();
    GoRemote();
    sim.SetRemoteRegister(kRemote, "CH", "20");
    Select("Network Settings", "Channel");
    // A remote read wraps the command as "AT+RC=<address>," with the read command inside.
    EXPECT_EQ(sim.Received(), std::string("AT+RC=") + kRemote + ",AT+CH\r\n");
    EXPECT_EQ(page->m_editValue->text(), "20");

    sim.SetRemoteRegister(kRemote, "TXPWR", "-4");
    Select("Radio", "Transmit Power");
    EXPECT_EQ(page->m_valueCombo->currentText(), "-4 dBm");

    sim.ClearReceived();
    // Item 2 of Transmit Power carries value 0, so "AT+TXPWR=0" is sent through the remote prefix.
    page->m_valueCombo->setCurrentIndex(2);
    QTest::mouseClick(page->m_btnSave, Qt::LeftButton);
    EXPECT_EQ(sim.Received(), std::string("AT+RC=") + kRemote + ",AT+TXPWR=0\r\n");
    EXPECT_EQ(sim.RemoteRegister(kRemote, "TXPWR"), "0");
    // The local register keeps its own value, -8, while the remote one changes.
    EXPECT_EQ(sim.Register("TXPWR"), "-8") << "the local module is untouched";
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ConfigPage, SaveSendsTheEditedValueOrTheChosenItemsValue)
{
    OpenWithSample();
    Select("Network Settings", "Poll Interval");
    sim.ClearReceived();
    // The edit box text is sent as the value, and the register takes it on.
    page->m_editValue->setText("500");
    QTest::mouseClick(page->m_btnSave, Qt::LeftButton);
    EXPECT_EQ(sim.Received(), "AT+POLL=500\r\n");
    EXPECT_EQ(sim.Register("POLL"), "500");

    Select("Serial Port", "Baud Rate");
    sim.ClearReceived();
    page->m_valueCombo->setCurrentIndex(3);  // 9600, no value list: its position
    QTest::mouseClick(page->m_btnSave, Qt::LeftButton);
    EXPECT_EQ(sim.Received(), "AT+BR=3\r\n");

    Select("Network Settings", "Node Type");
    sim.ClearReceived();
    // Router is item 1 of Node Type, and its value-list entry is 2, so "=2" is sent rather than
    // the position.
    page->m_valueCombo->setCurrentIndex(1);  // Router
    QTest::mouseClick(page->m_btnSave, Qt::LeftButton);
    EXPECT_EQ(sim.Received(), "AT+NODETYPE=2\r\n");
    EXPECT_EQ(sim.Register("NODETYPE"), "2");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ConfigPage, FailedReadsAndSavesShowTheirTexts)
{
    OpenWithSample();
    // An error reply to the read shows the no-response text and leaves the value controls and Save
    // disabled.
    sim.Script("AT+CH", Reply{.text = nm::sim::ErrorReply()});
    Select("Network Settings", "Channel");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kNoResponse});
    EXPECT_FALSE(page->m_btnSave->isEnabled());
    EXPECT_FALSE(page->m_editValue->isEnabled());

    sim.Script("AT+TXPWR", Reply{.text = nm::sim::ErrorReply()});
    Select("Radio", "Transmit Power");
    EXPECT_FALSE(page->m_valueCombo->isEnabled());
    EXPECT_EQ(boxes.Texts().size(), 2u);

    boxes.Reset();
    Select("Network Settings", "Poll Interval");
    // The module refuses 5, so the save error box appears and the register keeps its default of
    // 100.
    page->m_editValue->setText("5");  // below the range: the module refuses it
    QTest::mouseClick(page->m_btnSave, Qt::LeftButton);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "ERROR: Could not save the configuration paramater.");
    EXPECT_EQ(boxes.Boxes()[0].caption, nm::platform::ApplicationName());
    EXPECT_EQ(boxes.Boxes()[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(sim.Register("POLL"), "100");
}

TEST_F(ConfigPage, SaveOfAListWithNothingChosenSendsNothing)
{
    OpenWithSample();
    // 9 lies past Baud Rate's 8 items, so nothing is selected; Save then sends nothing and shows
    // one message.
    sim.SetRegister("BR", "9");
    Select("Serial Port", "Baud Rate");
    sim.ClearReceived();
    QTest::mouseClick(page->m_btnSave, Qt::LeftButton);
    EXPECT_EQ(sim.Received(), "");
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST_F(ConfigPage, FactoryDefaultLocallyAndRebootRemotely)
{
    OpenWithSample();
    sim.SetRegister("POLL", "900");
    // Locally the button sends "AT&f", and the simulator resets POLL to its default of 100.
    QTest::mouseClick(page->m_pFactoryButton, Qt::LeftButton);
    EXPECT_EQ(sim.Received(), "AT&f\r\n");
    EXPECT_EQ(sim.Register("POLL"), "100");

    sim.Script("AT&f", Reply{.text = nm::sim::ErrorReply()});
    QTest::mouseClick(page->m_pFactoryButton, Qt::LeftButton);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: Could not restore this device to factory default."});

    boxes.Reset();
    GoRemote();
    sim.ClearReceived();
    // Remotely the button sends "ATZ" through the remote prefix instead of "AT&f".
    QTest::mouseClick(page->m_pFactoryButton, Qt::LeftButton);
    EXPECT_EQ(sim.Received(), std::string("AT+RC=") + kRemote + ",ATZ\r\n");
    EXPECT_TRUE(boxes.Texts().empty());

    // The simulator answers ERROR for an address it does not know, which gives the restart error.
    page->m_strRemoteLongAddress = "000D6F00000000FF";  // no such module: ERROR
    QTest::mouseClick(page->m_pFactoryButton, Qt::LeftButton);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: Could not restart the device."});
}

TEST_F(ConfigPage, ASleepyModuleIsWokenBeforeReadsAndTheFactoryDefaultOnly)
{
    // Node type 4 makes Open treat the module as sleepy.
    sim.SetRegister("NODETYPE", "4");
    OpenWithSample();
    ASSERT_EQ(dialog->m_session.m_bSleepyDevice, 1);
    Select("Network Settings", "Channel");
    // A sleepy module gets a lone "\n" before each read and before the factory default, but not
    // before a save.
    EXPECT_EQ(sim.Received(), "\nAT+CH\r\n");

    sim.ClearReceived();
    page->m_editValue->setText("15");
    QTest::mouseClick(page->m_btnSave, Qt::LeftButton);
    EXPECT_EQ(sim.Received(), "AT+CH=15\r\n");

    sim.ClearReceived();
    QTest::mouseClick(page->m_pFactoryButton, Qt::LeftButton);
    EXPECT_EQ(sim.Received(), "\nAT&f\r\n");

    GoRemote();
    sim.ClearReceived();
    Select("Network Settings", "Poll Interval");
    // Remote reads are woken too, but the remote restart is sent without the "\n".
    EXPECT_EQ(sim.Received(), std::string("\nAT+RC=") + kRemote + ",AT+POLL\r\n");
    sim.ClearReceived();
    QTest::mouseClick(page->m_pFactoryButton, Qt::LeftButton);
    EXPECT_EQ(sim.Received(), std::string("AT+RC=") + kRemote + ",ATZ\r\n");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ConfigPage, MissingConstructFileAsksThenFallsBackOrFails)
{
    // No file of the module's name; the finder picks the product's newest.
    folder.Write("QM41_v1.0.dvcon", "[Radio/Channel]10;<Radio channel>;= AT+CH;");
    // No keeps the fallback file, which is loaded with its single Radio category.
    boxes.QueueAnswer(MsgAnswer::No);
    Open();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The fallback question's caption is "WARNING", not the application name.
    EXPECT_EQ(boxes.Boxes()[0].caption, "WARNING");
    EXPECT_EQ(boxes.Boxes()[0].text, kQuestion);
    EXPECT_EQ(boxes.Boxes()[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::Question);
    ASSERT_EQ(page->m_settingTree->topLevelItemCount(), 1);
    EXPECT_EQ(page->m_settingTree->topLevelItem(0)->text(0), "Radio");
    EXPECT_EQ(page->m_strConstructFile, kSample) << "the name asked for is kept";

    // With nothing to fall back on and no update server to reach: Yes tries
    // the download, then the name once more, then the failure item.
    std::filesystem::remove(folder.PathOf("QM41_v1.0.dvcon"));
    // With the port open this click closes it, so the next click opens again with the fallback
    // file gone.
    ClickOpenButton();  // Close
    boxes.Reset();
    boxes.QueueAnswer(MsgAnswer::Yes);
    // Port 1 on localhost is given so the download fails at once; the host is cleared afterwards
    // so that later tests do not use it.
    nm::webupdate::SetUpdateServerHost("127.0.0.1:1");
    ClickOpenButton();
    nm::webupdate::SetUpdateServerHost("");
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kQuestion, "Could not connect to web server!", kNoFile}));
    QTreeWidget* tree = page->m_settingTree;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    // The failure leaves one category item with no children: 0 settings, 1 category.
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "CONSTRUCT FILE READ FAIL");
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(page->m_nSettingCount, 0);
    EXPECT_EQ(page->m_nCategoryCount, 1);

    sim.ClearReceived();
    // Selecting the failure item sends nothing and leaves Save off.
    Select(tree->topLevelItem(0));
    EXPECT_EQ(sim.Received(), "");
    EXPECT_FALSE(page->m_btnSave->isEnabled());
}

TEST_F(ConfigPage, ModuleAnswersNeverNameTheFileRead)
{
    // A version that climbs out of the folder counts as a missing file.
    sim.SetRegister("VERSION", "../1.2.3");
    folder.Write(kSample, ReadAll(SamplePath()));
    Open();
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kQuestion, kNoFile}));
    EXPECT_EQ(page->m_settingTree->topLevelItem(0)->text(0), "CONSTRUCT FILE READ FAIL");
}

TEST_F(ConfigPage, RemoteModeLeavesOutTheSecuritySettings)
{
    OpenWithSample();
    // With the remote flag set, the page is refilled by these two calls, and the security category
    // drops out of the tree.
    dialog->m_session.m_bRemoteMode = 1;
    page->LoadSettings(0, "");
    page->LoadSettings(1, kSample);
    QTreeWidget* tree = page->m_settingTree;
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        EXPECT_NE(tree->topLevelItem(i)->text(0), "Security Settings");
    EXPECT_EQ(page->m_nSettingCount, 11);
    EXPECT_EQ(page->m_nCategoryCount, 5) << "its category is still counted";
    // Product Name comes after 5+1+2 = 8 loaded records once the two security records are left
    // out.
    EXPECT_EQ(Item("Device Information", "Product Name")->data(0, Qt::UserRole).toInt(), 8);
}

TEST_F(ConfigPage, TheClickedItemIsTheRecordReadAndSaved)
{
    // The Radio runs are split by Backup Radio, so three top-level items result; the first
    // Radio/Channel is the one clicked and uses AT+CH, not AT+CH2.
    folder.Write(kSample,
                 "[Radio/Channel]10;<first>;= AT+CH;"
                 "[Backup Radio/Channel]10;<second>;= AT+CH2;"
                 "[Radio/Power]10;<third>;= AT+TXPWR;");
    sim.DefineSetting("CH2", "17", {});
    Open();
    ASSERT_EQ(page->m_settingTree->topLevelItemCount(), 3) << "runs of a category are not merged";
    sim.ClearReceived();
    Select("Radio", "Channel");
    EXPECT_EQ(sim.Received(), "AT+CH\r\n");
    EXPECT_EQ(page->m_labelDescription->text(), "first");
    sim.ClearReceived();
    QTest::mouseClick(page->m_btnSave, Qt::LeftButton);
    // Save writes the same record that was read, so its command starts with the clicked item's
    // AT+CH.
    EXPECT_EQ(sim.Received().substr(0, 6), "AT+CH=");
}

// A construct file, from the update server as well, can hold a command that
// carries another: not a byte of such a command or value reaches the module.
TEST_F(ConfigPage, ACommandOrValueWithAControlByteNeverReachesTheModule)
{
    // The commands hold CR, LF and ESC, and the second value-list entry of Power holds a CR
    // followed by a factory-reset command.
    folder.Write(kSample,
                 "[Node/Name]String;<name>;= AT+NODENAME\rAT&F;"
                 "[Node/Poll]String;<poll>;= AT+POLL\nAT&F;"
                 "[Node/Escape]String;<escape>;= AT+POLL\x1b;"
                 "[Radio/Power]10;Combo_list = Low:High;Value_list = -8:0\rAT&F;<power>;= AT+TXPWR;");
    Open();
    ASSERT_EQ(page->m_nSettingCount, 4);
    sim.ClearReceived();
    // Each broken read is refused before sending: the no-response text appears and the controls
    // stay off.
    for (const char* name : {"Name", "Poll", "Escape"}) {
        boxes.Reset();
        Select("Node", name);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kNoResponse}) << name;
        EXPECT_FALSE(page->m_btnSave->isEnabled()) << name;
        EXPECT_FALSE(page->m_editValue->isEnabled()) << name;
    }
    EXPECT_EQ(sim.Received(), "");

    // Its read command is fine; the value of its second item is not.
    boxes.Reset();
    Select("Radio", "Power");
    ASSERT_EQ(page->m_valueCombo->currentIndex(), 0);
    page->m_valueCombo->setCurrentIndex(1);
    // Saving item 1 would send a value with a CR in it, so the save is refused; only the earlier
    // read of AT+TXPWR ever reached the module.
    QTest::mouseClick(page->m_btnSave, Qt::LeftButton);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: Could not save the configuration paramater."});
    EXPECT_EQ(sim.Commands(), std::vector<std::string>{"AT+TXPWR"});

    sim.ClearReceived();
    const std::string exported = folder.PathOf("settings.zgb");
    boxes.QueueFile(exported);
    QTest::mouseClick(page->m_btnExport, Qt::LeftButton);
    EXPECT_EQ(sim.Commands(), std::vector<std::string>{"AT+TXPWR"}) << "only the readable setting is read";
    // The export skips the three broken commands without sending them and lists them in its log
    // beside the chosen file.
    EXPECT_EQ(ReadAll(folder.PathOf("ExportErrorLog.TXT")),
              "###Export save error###\r\nNode/Name\r\nNode/Poll\r\nNode/Escape\r\n");
    // POLL still holds its default of 100, set when the module was defined.
    EXPECT_EQ(sim.Register("POLL"), "100") << "no factory reset reached the module";
}

// Construct files are narrow text in a single-byte code page: a byte that is
// no UTF-8 must still name its item and its category exactly.
TEST_F(ConfigPage, TextsThatAreNoUtf8StillMatchTheirRecords)
{
    // \xE9 and \xB0 are single bytes that are not valid UTF-8; the item is reached by its position
    // in the tree, not by its text.
    folder.Write(kSample,
                 "[Radio/Channel]10;<plain>;= AT+CH;"
                 "[Temp\xE9rature/Limit]10;Combo_list = 25\xB0" "C:50\xB0" "C;Value_list = 25:50;<limit>;= AT+LIMIT;");
    sim.DefineSetting("LIMIT", "25", {});
    Open();
    QTreeWidgetItem* category = page->m_settingTree->topLevelItem(1);
    Select(category->child(0));
    ASSERT_EQ(page->m_valueCombo->currentIndex(), 0);
    sim.ClearReceived();
    page->m_valueCombo->setCurrentIndex(1);
    QTest::mouseClick(page->m_btnSave, Qt::LeftButton);
    // Item 1 of the combo sends its value-list entry 50, which shows the item was matched to its
    // record.
    EXPECT_EQ(sim.Received(), "AT+LIMIT=50\r\n");

    Select(category);
    // The category title matches the tree text it was built from, and no setting description
    // appears.
    EXPECT_EQ(page->m_groupSetting->title(), category->text(0));
    EXPECT_EQ(page->m_labelDescription->text(), "");
}

TEST_F(ConfigPage, CloseForgetsTheSelectionSoSaveCannotWriteAfterAReload)
{
    OpenWithSample();
    Select("Network Settings", "Poll Interval");
    ASSERT_TRUE(page->m_btnSave->isEnabled());
    // Closing clears the tree and every value control and resets the selection to -1, but keeps
    // the loaded records.
    ClickOpenButton();  // Close
    EXPECT_EQ(page->m_settingTree->topLevelItemCount(), 0);
    EXPECT_EQ(page->m_groupSetting->title(), "");
    EXPECT_EQ(page->m_labelRange->text(), "");
    EXPECT_EQ(page->m_labelRangeLabel->text(), "");
    EXPECT_FALSE(page->m_btnSave->isEnabled());
    EXPECT_FALSE(page->m_editValue->isEnabled());
    EXPECT_EQ(page->m_editValue->text(), "");
    EXPECT_EQ(page->m_valueCombo->count(), 0);
    EXPECT_EQ(page->m_nSelected, -1);
    EXPECT_EQ(page->m_nSettingCount, 13) << "the records outlive the tree";

    ClickOpenButton();  // Open again
    sim.ClearReceived();
    // Save is called directly, bypassing the disabled button; with no selection after the reload,
    // it sends nothing.
    page->OnBnClickedSave();
    EXPECT_EQ(sim.Received(), "");
}

TEST_F(ConfigPage, ScreenshotOfALoadedTreeWithASelectedSetting)
{
    OpenWithSample();
    Item("Network Settings")->setExpanded(true);
    Select("Network Settings", "Poll Interval");
    // NM_TEST_OUTPUT_DIR is a folder defined at build time; the screenshot is kept there for
    // inspection.
    const QString path = QString::fromStdString(std::string(NM_TEST_OUTPUT_DIR) + "/configuration-page.png");
    ASSERT_TRUE(dialog->grab().save(path));
    // Every text has its room: no label is narrower than its text.
    for (QLabel* label : page->findChildren<QLabel*>()) {
        // Wrapping labels and empty labels are skipped, since their width need not fit the text on
        // one line.
        if (label->wordWrap() || label->text().isEmpty())
            continue;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
    }
}

TEST_F(ConfigPage, EnterAndEscapeOnThePageNeitherSaveNorClose)
{
    OpenWithSample();
    Select("Network Settings", "Poll Interval");
    sim.ClearReceived();
    // A value read is shown from its start, with the cursor there.
    QTest::keyClick(page->m_editValue, Qt::Key_End);
    QTest::keyClicks(page->m_editValue, "5");
    QTest::keyClick(page->m_editValue, Qt::Key_Return);
    QTest::keyClick(page->m_editValue, Qt::Key_Escape);
    QTest::keyClick(page->m_settingTree, Qt::Key_Return);
    // The dialog stays visible and nothing is sent, so neither Return nor Escape triggered Save or
    // closed the dialog.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(page->m_editValue->text(), "1005") << "other keys reach the control";
    EXPECT_EQ(sim.Received(), "");
}

// ---------------------------------------------------------------- widgets without a module

TEST(FillComboBox, SelectsOnlyTheItemCarryingTheData)
{
    // Data {0,1,1} with 1 wanted selects item 2, the last match. Wanted 5 matches nothing and
    // leaves no selection and empty text. A count of 0 fills no items even though one text is
    // given.
    QComboBox box;
    box.setEditable(true);
    FillComboBox(&box, {"a", "b", "c"}, {0, 1, 1}, 3, 1);
    EXPECT_EQ(box.count(), 3);
    EXPECT_EQ(box.currentIndex(), 2) << "the last of equal data";
    FillComboBox(&box, {"a", "b"}, {0, 1}, 2, 5);
    EXPECT_EQ(box.currentIndex(), -1) << "never the first item by default";
    EXPECT_EQ(box.currentText(), "");
    FillComboBox(&box, {"a"}, {0}, 0, 0);
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box.currentIndex(), -1);
}

// One icon serves every fill of the tree: an icon built per Open takes
// fresh entries in the pixmap cache each time it is drawn.
TEST_F(ConfigPage, EveryOpenDrawsTheTreeWithTheSameIcon)
{
    // Two clicks close and reopen the page, so the tree is filled a second time.
    OpenWithSample();
    QTreeWidget* tree = page->m_settingTree;
    ASSERT_GT(tree->topLevelItemCount(), 0);
    const qint64 icon = tree->topLevelItem(0)->icon(0).cacheKey();
    ClickOpenButton();
    ClickOpenButton();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    ASSERT_GT(tree->topLevelItemCount(), 0);
    // The same cacheKey on the reopened tree, for categories and settings alike, shows that one
    // icon object is shared by every fill.
    EXPECT_EQ(tree->topLevelItem(0)->icon(0).cacheKey(), icon);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->icon(0).cacheKey(), icon);
}

TEST(SettingTreeIcon, BlueArrowTurnsGreenWhenSelected)
{
    const QIcon icon = nm::config::SettingTreeIcon();
    // Pixel (8, 8) is the centre of a 16x16 pixmap: blue leads in the normal state and green leads
    // when selected.
    const QColor normal = icon.pixmap(16, 16, QIcon::Normal).toImage().pixelColor(8, 8);
    const QColor selected = icon.pixmap(16, 16, QIcon::Selected).toImage().pixelColor(8, 8);
    EXPECT_GT(normal.blue(), normal.green());
    EXPECT_GT(selected.green(), selected.blue());
}

}  // namespace
