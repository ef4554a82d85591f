// The Configuration page in the main dialog, on the real link to the module
// simulator: switching to a remote module and back, and configuration files
// exported and imported, locally and remotely.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

#include "ConstructFileModule.h"
#include "MainDialogFixture.h"
#include "firmware/CScanDlg.h"

using nm::sim::ConstructFileModule;
using nm::sim::ErrorReply;
using nm::sim::ModuleSimulator;
using nm::sim::Reply;

namespace {

// Upper bound, in milliseconds, for waiting until the Scan dialog becomes the active modal widget.
constexpr int kDeadlineMs = 20000;
// kRemote and kTyped differ only in letter case. The first three queries carry the address as
// typed; later frames carry the module's own spelling.
constexpr const char* kRemote = "000D6F0000000002";  // as the module spells its long address
constexpr const char* kTyped = "000d6f0000000002";   // as the user typed it
constexpr const char* kOther = "000D6F0000000001";
// Exact box texts the page shows: one when the remote fails to identify itself, one when an
// imported file is refused.
constexpr const char* kNoResponse = "ERROR: The remote device does not respond.";
constexpr const char* kInvalidFile = "ERROR: The configuration file is invalid.";

// The remote module's own construct file: another product, with a category
// a remote module does not offer.
constexpr const char* kRemoteFile = "QR62_2.0.dvcon";
// The file holds a Security Settings category, yet the remote page lists only Radio, Sensor and
// Device Information. The Firmware Version entry is Get only, so export and import never touch it.
constexpr const char* kRemoteConstruct =
    "[Radio/Channel]10(2);Range = 11;= 26;<Radio channel>;= AT+CH;\r\n"
    "[Radio/Power]10;Combo_list = Low:High;Value_list = 0:1;<Output power>;= AT+PWR;\r\n"
    "[Security Settings/Encryption]10;Combo_list = Off:On;Value_list = 0:1;<Encryption>;= AT+ENC;\r\n"
    "[Sensor/Report Interval]10(5);Range = 1;= 3600;<Seconds between two reports>;= AT+RPT;\r\n"
    "[Device Information/Firmware Version]Get;<Firmware version>;= AT+VERSION;\r\n";

// Builds the frame used once the remote has answered, in upper case with the module's address. For
// example Framed("AT+RPT\r\n") gives "AT+RC=000D6F0000000002,AT+RPT\r\n".
std::string Framed(const std::string& command) { return std::string("AT+RC=") + kRemote + "," + command; }

class RemoteAndFilesPage : public nm::test::MainDialogFixture {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because dialog, sim and constructFolder must exist before the
        // modules are defined on them.
        MainDialogFixture::SetUp();
        page = dialog->m_tab->m_pConfigPage;
        // The local module is defined from QM41_1.2.3.dvcon. It gets two remotes, and only kRemote
        // gets its own construct file, written into the construct folder.
        ConstructFileModule(constructFolder.PathOf("QM41_1.2.3.dvcon")).DefineOn(sim);
        sim.AddRemote(ModuleSimulator::RemoteModule{kOther, "QM41", "1.2.3", "hall", ModuleSimulator::NodeKind::Router});
        sim.AddRemote(ModuleSimulator::RemoteModule{kRemote, "QR62", "2.0", "sensor",
                                                    ModuleSimulator::NodeKind::EndDevice});
        ConstructFileModule(constructFolder.Write(kRemoteFile, kRemoteConstruct)).DefineOnRemote(sim, kRemote);
    }
    void OpenLocal()
    {
        // Opening the port loads the local construct file. Clearing the received log afterwards
        // leaves each test only its own traffic to check.
        Open();
        ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
        ASSERT_EQ(page->m_strConstructFile, "QM41_1.2.3.dvcon");
        sim.ClearReceived();
    }
    void CheckRemote(const char* address)
    {
        // The text is set before the click because the click reads the address field.
        page->m_editRemoteAddress->setText(QString::fromLatin1(address));
        page->m_remoteCheck->click();
    }
    void GoRemote()
    {
        CheckRemote(kTyped);
        ASSERT_EQ(dialog->m_session.m_bRemoteMode.load(), 1);
        // The switch must finish with no box shown, or the later steps would test a page still in
        // local mode.
        ASSERT_TRUE(boxes.Texts().empty());
        sim.ClearReceived();
    }
    std::vector<std::string> Categories() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < page->m_settingTree->topLevelItemCount(); ++i)
            texts.push_back(page->m_settingTree->topLevelItem(i)->text(0).toStdString());
        return texts;
    }
    void Select(const char* category, const char* name)
    {
        for (int i = 0; i < page->m_settingTree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = page->m_settingTree->topLevelItem(i);
            // The category test sits in the loop condition, so children are compared only under
            // the named top-level item. The first name that matches becomes current, which makes
            // the page read that setting.
            for (int j = 0; top->text(0) == category && j < top->childCount(); ++j)
                if (top->child(j)->text(0) == name) {
                    page->m_settingTree->setCurrentItem(top->child(j));
                    return;
                }
        }
        // The failure is recorded here, not thrown, so the test keeps running past a missing item.
        ADD_FAILURE() << "no tree item " << category << "/" << name;
    }
    // The page shows the local module and nothing of a remote one.
    void ExpectLocal(const char* addressText)
    {
        EXPECT_EQ(dialog->m_session.m_bRemoteMode.load(), 0);
        EXPECT_FALSE(page->m_remoteCheck->isChecked());
        EXPECT_EQ(page->m_pFactoryButton->text(), "Restore to Factory Default");
        EXPECT_EQ(page->m_editRemoteAddress->text(), addressText);
        for (QLabel* label : {page->m_labelRemoteProduct, page->m_labelRemoteEui, page->m_labelRemoteVersion})
            EXPECT_EQ(label->text(), "") << label->objectName().toStdString();
    }
    // Runs act on the Scan dialog that "..." opens; act must end the dialog.
    void WithScanDialog(const std::function<void(CScanDlg&)>& act)
    {
        // The zero-delay timer queues the lambda, and it runs inside the modal loop that the click
        // below starts. The click does not return until the dialog closes. The lambda polls until
        // a CScanDlg is the active modal widget.
        QTimer::singleShot(0, page, [act] {
            CScanDlg* scan = nullptr;
            if (!QTest::qWaitFor([&] { return (scan = qobject_cast<CScanDlg*>(QApplication::activeModalWidget())); },
                                 kDeadlineMs)) {
                ADD_FAILURE() << "no Scan dialog";
                return;
            }
            act(*scan);
            // A dialog left open is rejected so the blocking click can return and the test can go
            // on.
            if (scan->isVisible()) {
                ADD_FAILURE() << "the Scan dialog is still open";
                scan->reject();
            }
        });
        page->m_btnBrowseAddress->click();
    }
    // Chooses path in the next file dialog and clicks the button.
    void RunFileButton(QPushButton* button, const std::string& path)
    {
        // The path is queued before the click because the click opens the file dialog at once.
        boxes.QueueFile(path);
        button->click();
    }

    CConfigurationDlg* page = nullptr;
    // Separate from the construct folder; it receives exported .zgb files and the error logs
    // written beside them.
    nm::test::TempFolder files;
};

// ---------------------------------------------------------------- remote device setting

TEST_F(RemoteAndFilesPage, ATypedAddressSwitchesThePageToTheRemoteModule)
{
    OpenLocal();
    CheckRemote(kTyped);

    // Three local queries framed in lower case, with the address as typed.
    const std::string frame = std::string("at+rc=") + kTyped + ",";
    // Only the product-name query goes out in lower case; the long-address and version queries are
    // upper case, and all three carry the typed address.
    EXPECT_EQ(sim.Received(), frame + "at+productname\r\n" + frame + "AT+LONGADDR\r\n" + frame + "AT+VERSION\r\n");
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(dialog->m_session.m_bRemoteMode.load(), 1);
    EXPECT_TRUE(page->m_remoteCheck->isChecked());
    EXPECT_EQ(page->m_labelRemoteProduct->text(), "QR62");
    EXPECT_EQ(page->m_labelRemoteEui->text(), kRemote);
    EXPECT_EQ(page->m_labelRemoteVersion->text(), "2.0");
    for (QLabel* label : {page->m_labelRemoteProduct, page->m_labelRemoteEui, page->m_labelRemoteVersion})
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << "shown whole";
    // In remote mode the address field is locked, browsing stays open and the factory button is
    // relabelled Reboot.
    EXPECT_FALSE(page->m_editRemoteAddress->isEnabled());
    EXPECT_TRUE(page->m_btnBrowseAddress->isEnabled());
    EXPECT_EQ(page->m_pFactoryButton->text(), "Reboot");
    EXPECT_EQ(page->m_strConstructFile, kRemoteFile);
    // Security Settings is in the remote's construct file but is left out of the remote tree.
    EXPECT_EQ(Categories(), (std::vector<std::string>{"Radio", "Sensor", "Device Information"}));

    // Reads and saves go to the long address the module answered.
    sim.ClearReceived();
    Select("Sensor", "Report Interval");
    EXPECT_EQ(sim.Received(), Framed("AT+RPT\r\n"));
    EXPECT_EQ(page->m_editValue->text(), "1");
    // The range comes from the construct line "Range = 11;= 26" style fields; for the report
    // interval, 1 and 3600 give "1 ~ 3600".
    EXPECT_EQ(page->m_labelRange->text(), "1 ~ 3600");
    sim.ClearReceived();
    page->m_editValue->setText("60");
    page->m_btnSave->click();
    EXPECT_EQ(sim.Received(), Framed("AT+RPT=60\r\n"));
    // The save is framed to the answered long address and changes the remote's register, not the
    // local one.
    EXPECT_EQ(sim.RemoteRegister(kRemote, "RPT"), "60");

    // The factory-default button reboots the remote module.
    sim.ClearReceived();
    page->m_pFactoryButton->click();
    // In remote mode the factory button sends a framed ATZ, counted as one reboot of that remote.
    EXPECT_EQ(sim.Received(), Framed("ATZ\r\n"));
    EXPECT_EQ(sim.RemoteReboots(kRemote), 1);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(RemoteAndFilesPage, UncheckingReturnsToTheLocalModule)
{
    OpenLocal();
    GoRemote();
    Select("Radio", "Channel");
    ASSERT_EQ(page->m_labelRange->text(), "11 ~ 26");
    sim.ClearReceived();

    page->m_remoteCheck->click();
    // Leaving remote mode sends no query; the page restores the local tree from what it already
    // holds.
    EXPECT_EQ(sim.Received(), "") << "the way back asks nothing";
    ExpectLocal(kTyped);
    EXPECT_TRUE(page->m_editRemoteAddress->isEnabled());
    // Both range labels are emptied because the selected remote setting no longer exists in the
    // local tree.
    EXPECT_EQ(page->m_labelRangeLabel->text(), "");
    EXPECT_EQ(page->m_labelRange->text(), "");
    EXPECT_EQ(page->m_strConstructFile, "QM41_1.2.3.dvcon");
    EXPECT_EQ(Categories(), (std::vector<std::string>{"Network Settings", "Radio", "Serial Port", "Security Settings",
                                                      "Device Information"}));
    Select("Radio", "Transmit Power");
    EXPECT_EQ(sim.Received(), "AT+TXPWR\r\n");
    sim.ClearReceived();
    page->m_pFactoryButton->click();
    // Back in local mode the factory button sends AT&f again, unframed.
    EXPECT_EQ(sim.Received(), "AT&f\r\n");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(RemoteAndFilesPage, ClosingThePortWhileRemoteEndsRemoteMode)
{
    OpenLocal();
    GoRemote();
    // Closing the port also ends remote mode and empties the setting tree.
    ClickOpenButton();  // Close
    ExpectLocal(kTyped);
    EXPECT_EQ(page->m_settingTree->topLevelItemCount(), 0);

    ClickOpenButton();  // Open again
    ExpectLocal(kTyped);
    EXPECT_TRUE(page->m_editRemoteAddress->isEnabled());
    // Reopening loads the local construct file, so all five local categories come back.
    EXPECT_EQ(Categories().size(), 5u) << "the local construct file, security settings included";
    sim.ClearReceived();
    Select("Network Settings", "Channel");
    EXPECT_EQ(sim.Received(), "AT+CH\r\n");
}

TEST_F(RemoteAndFilesPage, TheScanDialogFillsTheAddressOnlyWhenApplied)
{
    OpenLocal();
    page->m_editRemoteAddress->setText("typed before");
    // A rejected Scan dialog leaves the typed text in place.
    WithScanDialog([](CScanDlg& scan) { scan.reject(); });
    EXPECT_EQ(page->m_editRemoteAddress->text(), "typed before");

    WithScanDialog([](CScanDlg& scan) {
        scan.m_btnSearch->click();
        // The search lists both remotes added in SetUp. Row 1 is clicked, and applying it fills
        // the field with kRemote.
        ASSERT_EQ(scan.m_list->rowCount(), 2);
        const QRect cell = scan.m_list->visualRect(scan.m_list->model()->index(1, 1));
        QTest::mouseClick(scan.m_list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseClick(scan.m_btnApply, Qt::LeftButton);
    });
    EXPECT_EQ(page->m_editRemoteAddress->text(), kRemote);
    EXPECT_TRUE(boxes.Texts().empty());
    // Applying a scan result only fills the address; remote mode still needs the check box.
    EXPECT_EQ(dialog->m_session.m_bRemoteMode.load(), 0) << "picking does not switch";

    sim.ClearReceived();
    page->m_remoteCheck->click();
    // A picked address is sent as the scan listed it, in upper case, since nothing was typed.
    EXPECT_EQ(sim.Commands().front(), std::string("at+rc=") + kRemote + ",at+productname");
    EXPECT_EQ(dialog->m_session.m_bRemoteMode.load(), 1);
    EXPECT_EQ(page->m_labelRemoteProduct->text(), "QR62");
}

// Construct files and module texts are single-byte text: a scanned address
// that is no UTF-8 still reaches the module byte for byte.
TEST_F(RemoteAndFilesPage, AScannedAddressKeepsTheModulesBytes)
{
    // The address holds a byte that is not valid UTF-8, and the scan reply lists it exactly.
    const std::string address = "A\xE9" "1";
    sim.AddRemote(ModuleSimulator::RemoteModule{address, "QM41", "1.2.3", "odd", ModuleSimulator::NodeKind::Router});
    sim.SetScanReply("\r\nRTR|" + address + "|1A03|1.2.3|QM41|odd\r\n\r\nOK\r\n");
    OpenLocal();
    WithScanDialog([](CScanDlg& scan) {
        scan.m_btnSearch->click();
        scan.m_list->selectRow(0);
        scan.m_btnApply->click();
    });
    sim.ClearReceived();
    page->m_remoteCheck->click();
    // The first query carries the scanned bytes unchanged.
    EXPECT_EQ(sim.Commands().front(), "at+rc=" + address + ",at+productname");
    EXPECT_EQ(dialog->m_session.m_bRemoteMode.load(), 1);

    // Leaving remote mode and editing the field makes the address come from the field's text. The
    // original byte is then no longer what goes out.
    page->m_remoteCheck->click();
    page->m_editRemoteAddress->setText(page->m_editRemoteAddress->text() + "2");  // typed text is what it shows
    sim.ClearReceived();
    page->m_remoteCheck->click();
    EXPECT_EQ(sim.Commands().front(), "at+rc=A\xEF\xBF\xBD" "12,at+productname");
}

TEST_F(RemoteAndFilesPage, AnAddressThatCannotBeFramedIsRefusedWithNothingSent)
{
    OpenLocal();
    // Refused cases are an empty address, one holding a comma that would split the frame, and one
    // holding a tab.
    for (const char* address : {"", "000D6F0000000002,ATZ", "000D6F\t0000000002"}) {
        boxes.Reset();
        CheckRemote(address);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: Invalid remote address"}) << address;
        // The refused text stays in the field and the page stays local.
        ExpectLocal(address);
    }
    // Checked once after all three cases: no refused address put anything on the link.
    EXPECT_EQ(sim.Received(), "");
    EXPECT_EQ(Categories().size(), 5u);
}

// Remote mode needs all three answers: a missing one leaves the page local.
TEST_F(RemoteAndFilesPage, ARemoteThatCannotIdentifyItselfLeavesThePageLocal)
{
    // Each case breaks a different one of the three identity answers: no answer at all, an OK with
    // no address, an address with a comma, or an ERROR on version.
    const struct {
        const char* why;
        std::function<void(ModuleSimulator&)> arrange;
    } cases[] = {
        {"unreachable", [](ModuleSimulator& s) { s.SetRemoteAnswer(kRemote, ModuleSimulator::RemoteAnswer::Error); }},
        {"no long address", [](ModuleSimulator& s) { s.ScriptRemote(kRemote, "AT+LONGADDR", Reply{.text = "\r\nOK\r\n"}); }},
        {"long address with a comma",
         [](ModuleSimulator& s) { s.ScriptRemote(kRemote, "AT+LONGADDR", Reply{.text = "\r\n000D,6F\r\n\r\nOK\r\n"}); }},
        {"version ERROR", [](ModuleSimulator& s) { s.ScriptRemote(kRemote, "AT+VERSION", Reply{.text = ErrorReply()}); }},
    };
    OpenLocal();
    for (const auto& c : cases) {
        // Scripts and the answer mode are reset before each case, so one case's failure does not
        // carry into the next.
        sim.ClearScripts();
        sim.SetRemoteAnswer(kRemote, ModuleSimulator::RemoteAnswer::Normal);
        c.arrange(sim);
        boxes.Reset();
        CheckRemote(kTyped);
        // Each failure shows exactly one "does not respond" box and keeps the local construct file
        // and its five categories.
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kNoResponse}) << c.why;
        ExpectLocal(kTyped);
        EXPECT_TRUE(page->m_editRemoteAddress->isEnabled()) << c.why;
        EXPECT_EQ(page->m_strConstructFile, "QM41_1.2.3.dvcon") << c.why;
        EXPECT_EQ(Categories().size(), 5u) << c.why;
    }
}

// ---------------------------------------------------------------- configuration files

TEST_F(RemoteAndFilesPage, LocalExportThenImportEachWithOneFailingSetting)
{
    OpenLocal();
    // The PAN ID read fails during export, so that setting is left out of the file and named in
    // the export log.
    sim.Script("AT+PANID", Reply{.text = ErrorReply()});
    const std::string path = files.PathOf("local.zgb");
    RunFileButton(page->m_btnExport, path);

    // Ten settings are read but only nine saved. The entries are numbered 0 to 8 without a gap
    // where PAN ID failed.
    EXPECT_EQ(files.Read("local.zgb"),
              "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=9\r\n"
              "[0]\r\nName=Network Settings/Node Name\r\nCommand=AT+NODENAME=SIM-NODE\r\n\r\n"
              "[1]\r\nName=Network Settings/Node Type\r\nCommand=AT+NODETYPE=2\r\n\r\n"
              "[2]\r\nName=Network Settings/Channel\r\nCommand=AT+CH=11\r\n\r\n"
              "[3]\r\nName=Network Settings/Poll Interval\r\nCommand=AT+POLL=100\r\n\r\n"
              "[4]\r\nName=Radio/Transmit Power\r\nCommand=AT+TXPWR=-8\r\n\r\n"
              "[5]\r\nName=Serial Port/Baud Rate\r\nCommand=AT+BR=0\r\n\r\n"
              "[6]\r\nName=Serial Port/Flow Control\r\nCommand=AT+UF=0\r\n\r\n"
              "[7]\r\nName=Security Settings/Encryption\r\nCommand=AT+ENC=0\r\n\r\n"
              "[8]\r\nName=Security Settings/Network Key\r\nCommand=AT+NKEY=0123456789ABCDEF0123456789ABCDEF\r\n\r\n");
    EXPECT_EQ(files.Read("ExportErrorLog.TXT"), "###Export save error###\r\nNetwork Settings/PAN ID\r\n");
    EXPECT_EQ(boxes.Opened(), std::vector<std::string>{files.PathOf("ExportErrorLog.TXT")});
    // Exactly the ten writable settings are read; Device Information entries are read only and are
    // skipped.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"AT+NODENAME", "AT+NODETYPE", "AT+CH", "AT+PANID", "AT+POLL",
                                                        "AT+TXPWR", "AT+BR", "AT+UF", "AT+ENC", "AT+NKEY"}))
        << "read-only settings are not read";

    // Channel and poll are changed so the import's effect shows. The scripted error on POLL=100
    // makes poll stay at 5000 while channel goes back to 11.
    sim.SetRegister("CH", "20");
    sim.SetRegister("POLL", "5000");
    sim.Script("AT+POLL=100", Reply{.text = ErrorReply()});
    sim.ClearReceived();
    boxes.Reset();
    RunFileButton(page->m_btnImport, path);
    EXPECT_EQ(sim.Commands(),
              (std::vector<std::string>{"AT+NODENAME=SIM-NODE", "AT+NODETYPE=2", "AT+CH=11", "AT+POLL=100",
                                        "AT+TXPWR=-8", "AT+BR=0", "AT+UF=0", "AT+ENC=0",
                                        "AT+NKEY=0123456789ABCDEF0123456789ABCDEF"}));
    EXPECT_EQ(sim.Register("CH"), "11");
    EXPECT_EQ(sim.Register("POLL"), "5000");
    // The import log gives, for each failed setting, its name, the command and a blank line.
    EXPECT_EQ(files.Read("ImportErrorLog.TXT"), "Network Settings/Poll Interval\r\nAT+POLL=100\r\n\r\n");
    EXPECT_EQ(boxes.Opened(), std::vector<std::string>{files.PathOf("ImportErrorLog.TXT")});
    EXPECT_TRUE(boxes.Texts().empty());
}

// Without a desktop handler for the log, nothing would tell that the file
// holds less than the module: a box says so, and where the log is.
TEST_F(RemoteAndFilesPage, ALogThatNothingOpensIsNamedInABox)
{
    OpenLocal();
    sim.Script("AT+PANID", Reply{.text = ErrorReply()});
    sim.Script("AT+POLL=100", Reply{.text = ErrorReply()});
    const std::string path = files.PathOf("local.zgb");
    struct Step {
        QPushButton* button;
        const char* log;
        const char* failure;
    };
    for (const Step& step : {Step{page->m_btnExport, "ExportErrorLog.TXT", "exported"},
                             Step{page->m_btnImport, "ImportErrorLog.TXT", "imported"}}) {
        boxes.Reset();
        // The log is still handed to the desktop, but the open fails, so a box must name the log's
        // path.
        boxes.SetDesktopOpens(false);
        RunFileButton(step.button, path);
        EXPECT_EQ(boxes.Opened(), std::vector<std::string>{files.PathOf(step.log)});
        // The box text differs only in the verb and the log path between export and import.
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{std::string("ERROR: Some settings could not be ") +
                                                          step.failure + ".\r\nThey are listed in \"" +
                                                          files.PathOf(step.log) + "\"."});
    }
}

TEST_F(RemoteAndFilesPage, RemoteExportThenImportEachWithOneFailingSetting)
{
    OpenLocal();
    GoRemote();
    // The remote's power read fails, so power goes to the export log and not into the file.
    sim.ScriptRemote(kRemote, "AT+PWR", Reply{.text = ErrorReply()});
    const std::string path = files.PathOf("remote.zgb");
    RunFileButton(page->m_btnExport, path);

    EXPECT_EQ(files.Read("remote.zgb"),
              "[Firmware]\r\nVersion=QR62_2.0.dvcon\r\nNum_of_saves=2\r\n"
              "[0]\r\nName=Radio/Channel\r\nCommand=AT+CH=11\r\n\r\n"
              "[1]\r\nName=Sensor/Report Interval\r\nCommand=AT+RPT=1\r\n\r\n");
    EXPECT_EQ(files.Read("ExportErrorLog.TXT"), "###Export save error###\r\nRadio/Power\r\n");
    // Only three frames go out: Security Settings is not offered remotely and Firmware Version is
    // read only.
    EXPECT_EQ(sim.Received(), Framed("AT+CH\r\n") + Framed("AT+PWR\r\n") + Framed("AT+RPT\r\n"))
        << "security settings are not offered remotely, read-only ones not read";

    sim.SetRemoteRegister(kRemote, "CH", "20");
    sim.SetRemoteRegister(kRemote, "RPT", "900");
    // The report-interval write fails, so RPT keeps 900 while the channel returns to 11.
    sim.ScriptRemote(kRemote, "AT+RPT=1", Reply{.text = ErrorReply()});
    sim.ClearReceived();
    boxes.Reset();
    RunFileButton(page->m_btnImport, path);
    EXPECT_EQ(sim.Received(), Framed("AT+CH=11\r\n") + Framed("AT+RPT=1\r\n"));
    EXPECT_EQ(sim.RemoteRegister(kRemote, "CH"), "11");
    EXPECT_EQ(sim.RemoteRegister(kRemote, "RPT"), "900");
    // The local channel still reads 11, showing the remote import wrote nothing to the local
    // module.
    EXPECT_EQ(sim.Register("CH"), "11") << "the local module is untouched";
    EXPECT_EQ(files.Read("ImportErrorLog.TXT"), "Sensor/Report Interval\r\nAT+RPT=1\r\n\r\n");
    EXPECT_EQ(boxes.Opened(), std::vector<std::string>{files.PathOf("ImportErrorLog.TXT")});
    EXPECT_TRUE(boxes.Texts().empty());
}

// The page remembers the construct-file name built from what the module
// answered, usable or not, and an export of it imports without a question.
TEST_F(RemoteAndFilesPage, AnExportImportsWhateverTheModuleCalledItself)
{
    // The product-query error gives the name "ERROR_1.2.3.dvcon" and no settings. The leading
    // blank is kept in the name, and that file exists, so its 13 settings load.
    const struct {
        const char* why;
        std::function<void(ModuleSimulator&)> arrange;
        const char* constructFile;
        size_t settings;
    } cases[] = {
        {"product query failed", [](ModuleSimulator& s) { s.Script("AT+PRODUCTNAME", Reply{.text = ErrorReply()}); },
         "ERROR_1.2.3.dvcon", 0},
        {"product beginning with a blank", [](ModuleSimulator& s) { s.SetRegister("PRODUCTNAME", " QM41"); },
         " QM41_1.2.3.dvcon", 13},
    };
    // A copy of the local file under the blank-prefixed name lets the second case find a construct
    // file.
    constructFolder.Write(" QM41_1.2.3.dvcon", constructFolder.Read("QM41_1.2.3.dvcon"));
    for (const auto& c : cases) {
        c.arrange(sim);
        Open();
        ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1) << c.why;
        EXPECT_EQ(page->m_strConstructFile, c.constructFile) << c.why;
        EXPECT_EQ(static_cast<size_t>(page->m_nSettingCount), c.settings) << c.why;

        const std::string path = files.PathOf("module.zgb");
        RunFileButton(page->m_btnExport, path);
        sim.ClearReceived();
        boxes.Reset();
        RunFileButton(page->m_btnImport, path);
        EXPECT_TRUE(boxes.Texts().empty()) << c.why;
        // With no settings loaded the import sends nothing; otherwise it sends ten writes.
        EXPECT_EQ(sim.Commands().size(), c.settings == 0 ? 0u : 10u) << c.why;
        // Closing the port, dropping scripts and restoring the sample identity lets the next case
        // open the module fresh.
        ClickOpenButton();  // Close
        sim.ClearScripts();
        nm::test::GiveSampleIdentity(sim);
    }
}

TEST_F(RemoteAndFilesPage, AnInvalidConfigurationFileIsRefusedWithNothingSent)
{
    // Node type 4 makes the session count the module as sleepy, as the assert below checks; even
    // then nothing is sent for a refused file.
    sim.SetRegister("NODETYPE", "4");  // even a sleepy module's wake-up stays unsent
    OpenLocal();
    ASSERT_EQ(dialog->m_session.m_bSleepyDevice.load(), 1);
    // The refused files: one with no Firmware section, one whose save count is not a number, and
    // one with a count of 100000.
    const char* contents[] = {
        "[0]\r\nName=Radio/Channel\r\nCommand=AT+CH=11\r\n",
        "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=two\r\n[0]\r\nCommand=AT+CH=11\r\n",
        "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=100000\r\n[0]\r\nCommand=AT+CH=11\r\n",
    };
    for (const char* content : contents) {
        boxes.Reset();
        RunFileButton(page->m_btnImport, files.Write("bad.zgb", content));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kInvalidFile}) << content;
    }
    EXPECT_EQ(sim.Received(), "");
    // No import log is written, since no command was ever tried.
    EXPECT_FALSE(std::filesystem::exists(files.PathOf("ImportErrorLog.TXT")));
}

}  // namespace
