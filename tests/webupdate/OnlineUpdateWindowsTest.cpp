// The online update through the real windows: the main dialog's window
// menu, the Configuration page's missing construct file and the Firmware
// Update page's "Download from web server", against the loopback update
// server and the module simulator.
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "../app/MainDialogFixture.h"
#include "../firmware/PatternImage.h"
#include "LoopbackHttpServer.h"
#include "RawHttpAnswer.h"
#include "UpdateServerFixture.h"
#include "firmware/CRemoteListCtrl.h"
#include "firmware/CRemote_configuration.h"
#include "webupdate/CWebUpdateDlg.h"
#include "webupdate/UpdateServer.h"

using nm::platform::MsgAnswer;
using nm::sim::ModuleSimulator;
using nm::test::PatternBytes;
using Texts = std::vector<std::string>;

namespace {

// Longest wait for any transfer or dialog; after it the watchdog fails the test.
constexpr int kDeadlineMs = 60000;
// The question asked when the module's version has no construct file in the folder; a Yes starts
// the download.
constexpr const char* kQuestion =
    "WARNING: Could not recognize the firmware version.\r\nMaybe this manager is out of date. Would you like to "
    "update this manager?";
constexpr const char* kNoResponse =
    "ERROR: The device does not respond. \r\nPlease make sure that the device is conncted correctly and turned on.";
constexpr const char* kRemoteOne = "000D6F0000000001";
constexpr const char* kRemoteTwo = "000D6F0000000002";

// A server that takes connections and never answers: the kernel completes
// each connection on a listening socket that nothing accepts, and the
// request waits there unread.
class SilentServer {
public:
    // The listener does not block, so Connections can drain the accept queue without waiting, and
    // a backlog of 16 leaves room for the queued connections.
    SilentServer() { m_listener = nm::test::ListenOnLoopback(16, SOCK_NONBLOCK, m_port); }
    ~SilentServer() { ::close(m_listener); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The connections made so far.
    int Connections()
    {
        // accept4 returns -1 once the queue is empty, which ends the loop. Each connection taken
        // is closed and counted, and the count adds up across calls.
        for (int connection; (connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(connection);
            ++m_connections;
        }
        return m_connections;
    }

private:
    int m_listener = -1;
    int m_port = 0;
    int m_connections = 0;
};

// A construct file whose one category names where it came from.
std::string ConstructText(const std::string& category)
{
    // The bracketed category becomes the first top-level item of the settings tree, which
    // FirstCategory reads back to tell which file was loaded.
    return "[" + category + "/Channel]10;Combo_list = 11:12;Value_list = 0B:0C;<Radio channel>;= AT+CH;";
}

class OnlineUpdateWindows : public nm::test::MainDialogFixture {
protected:
    void SetUp() override
    {
        MainDialogFixture::SetUp();
        // Every URL the windows build from now on points at the fixture's loopback server.
        nm::webupdate::SetUpdateServerHost(server.HostPort());
        // A Web update dialog that never ends fails the test instead of hanging it.
        m_clock.start();
        // Checked every 100 ms. Before the deadline it does nothing; after it each visible web
        // dialog is rejected, so the call waiting on it returns.
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
            if (m_clock.elapsed() < kDeadlineMs)
                return;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* web = qobject_cast<CWebUpdateDlg*>(window); web && web->isVisible()) {
                    ADD_FAILURE() << "a Web update dialog did not end";
                    web->reject();
                }
        });
        m_watchdog.start(100);
    }
    void TearDown() override
    {
        m_watchdog.stop();
        // Host and fetch limits go back to their defaults, so a test that shortened them cannot
        // change the next one.
        nm::webupdate::SetUpdateServerHost("");
        nm::webupdate::SetIndexFetchLimits(nm::webupdate::DefaultIndexFetchLimits());
        MainDialogFixture::TearDown();
    }

    // The update base path plus the name, which is the form the server records requests in.
    static std::string At(const std::string& name) { return nm::webupdate::UPDATE_BASE_PATH + name; }
    void ServeAt(const std::string& name, std::string body) { server.ServeBody(At(name), std::move(body)); }
    Texts RequestsAt(std::initializer_list<std::string> names) const
    {
        Texts paths;
        for (const auto& name : names)
            paths.push_back(At(name));
        return paths;
    }

    CRemote_configuration* FirmwarePage() { return dialog->m_tab->m_pFirmwarePage; }
    CConfigurationDlg* ConfigPage() { return dialog->m_tab->m_pConfigPage; }
    std::string FirstCategory()
    {
        QTreeWidget* tree = ConfigPage()->m_settingTree;
        // Empty when no construct file is loaded, so a failed load shows up as a mismatch rather
        // than a crash.
        return tree->topLevelItemCount() > 0 ? tree->topLevelItem(0)->text(0).toStdString() : std::string();
    }
    void AddRemoteRow(const char* address)
    {
        // An RTR row with only the address filled in; the cases show the product and version being
        // asked of that module over AT+RC when the click reaches the row.
        FirmwarePage()->m_remoteList->AppendRow({"RTR", address, "", "", ""});
    }

    nm::test::LoopbackHttpServer server;
    // Folder where the scripted save dialog puts downloaded images, kept apart from the program
    // folder.
    nm::test::TempFolder saveFolder{"nm-saved"};

private:
    QTimer m_watchdog;
    QElapsedTimer m_clock;
};

TEST_F(OnlineUpdateWindows, WebUpdateFetchesTheConstructFilesIntoTheProgramFolder)
{
    const std::string second = PatternBytes(5000);
    ServeAt("Configs", "VELK\r\nQM41_1.3.0.dvcon\r\nQR62_2.0.dvcon\r\n");
    ServeAt("QM41_1.3.0.dvcon", ConstructText("Downloaded"));
    ServeAt("QR62_2.0.dvcon", second);
    // The second action of the window menu is the one under test here.
    QAction* webUpdate = dialog->m_windowMenu->actions()[1];

    // With no answer queued, the first question's No leaves the server untouched.
    webUpdate->trigger();  // answered No
    EXPECT_TRUE(server.Requests().empty());

    boxes.QueueAnswer(MsgAnswer::Yes);
    webUpdate->trigger();

    EXPECT_EQ(boxes.Texts(), (Texts{"Would you like to update this manager from web server?",
                                    "Would you like to update this manager from web server?"}));
    // The index is read first and then each listed name in order; the CRLF line ends never reach
    // the file names.
    EXPECT_EQ(server.Requests(), RequestsAt({"Configs", "QM41_1.3.0.dvcon", "QR62_2.0.dvcon"}));
    std::string programFolder;
    GetProgramFolder(programFolder);
    // The downloads land in the program folder, which the fixture points at its construct folder.
    ASSERT_EQ(programFolder, constructFolder.Folder());
    EXPECT_EQ(constructFolder.Read("QM41_1.3.0.dvcon"), ConstructText("Downloaded"));
    EXPECT_EQ(constructFolder.Read("QR62_2.0.dvcon"), second);
}

TEST_F(OnlineUpdateWindows, AMissingConstructFileIsFetchedAfterYesAndTheTreeLoads)
{
    // Nothing else in the folder could stand in for it.
    sim.SetRegister("VERSION", "1.3.0");
    // The simulated module reports 1.3.0, so opening the port asks the question and the Yes queued
    // below fetches the file.
    ServeAt("Configs", "VELK\nQM41_1.3.0.dvcon\n");
    ServeAt("QM41_1.3.0.dvcon", ConstructText("Downloaded"));
    boxes.QueueAnswer(MsgAnswer::Yes);

    Open();

    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    EXPECT_EQ(boxes.Texts(), Texts{kQuestion});
    EXPECT_EQ(server.Requests(), RequestsAt({"Configs", "QM41_1.3.0.dvcon"}));
    EXPECT_EQ(constructFolder.Read("QM41_1.3.0.dvcon"), ConstructText("Downloaded"));
    // The tree shows the downloaded file's category, so the file fetched is the one loaded.
    EXPECT_EQ(FirstCategory(), "Downloaded");
    EXPECT_EQ(ConfigPage()->m_nSettingCount, 1);
}

// The reload after a local update asks and downloads on the GUI thread: a
// window built on the transfer's worker would abort the program.
TEST_F(OnlineUpdateWindows, TheReloadAfterALocalUpdateFetchesTheNewVersionsConstructFile)
{
    Open("115200");
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    dialog->m_tab->SetCurSel(1);
    std::string image = nm::test::PatternImage(600);
    // The chosen local image carries the product QM41 in bytes 10 to 13.
    image.replace(10, 4, "QM41");
    boxes.QueueFile(saveFolder.Write("local.ebl", image));
    FirmwarePage()->m_btnChooseFile->click();
    // After the transfer the module reports 2.0.0, which has no construct file yet, so the reload
    // asks for it and fetches it.
    sim.SetRegister("VERSION", "2.0.0");
    ServeAt("Configs", "VELK\nQM41_2.0.0.dvcon\n");
    ServeAt("QM41_2.0.0.dvcon", ConstructText("Updated"));
    // Boxes from choosing the file are cleared, so only the reload's question is counted.
    boxes.Reset();
    boxes.QueueAnswer(MsgAnswer::Yes);

    FirmwarePage()->m_btnLocalUpdate->click();
    // The transfer runs on a worker, so the test waits until it ends before reading the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FirmwarePage()->IsTransferRunning(); }, kDeadlineMs));

    EXPECT_EQ(FirmwarePage()->m_staticMessage->text(), "Completed successfully.");
    EXPECT_EQ(boxes.Texts(), Texts{kQuestion});
    EXPECT_EQ(server.Requests(), RequestsAt({"Configs", "QM41_2.0.0.dvcon"}));
    // The page now uses the new version's file, and its tree shows Updated.
    EXPECT_EQ(ConfigPage()->m_strConstructFile, "QM41_2.0.0.dvcon");
    EXPECT_EQ(FirstCategory(), "Updated");
}

TEST_F(OnlineUpdateWindows, DownloadFromWebOffersImagesForTheLocalAndARemoteModuleAndTakesTheLastPath)
{
    // kRemoteOne has the same product as the local module, which reports 1.2.3.
    sim.AddRemote(ModuleSimulator::RemoteModule{kRemoteOne, "QM41", "1.0"});
    sim.AddRemote(ModuleSimulator::RemoteModule{kRemoteTwo, "QR62", "1.0"});
    const std::string localImage = PatternBytes(3000, 1);
    const std::string remoteImage = PatternBytes(2500, 2);
    ServeAt("Firmware", "VELK\r\nQM41:1.3.0:QM41_1.3.0.ebl\r\nQR62:2.0:QR62_2.0.ebl\r\n");
    ServeAt("QM41_1.3.0.ebl", localImage);
    ServeAt("QR62_2.0.ebl", remoteImage);
    Open();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    AddRemoteRow(kRemoteOne);  // the local module's product: asked, not looked up again
    AddRemoteRow(kRemoteTwo);
    // Boxes and commands from opening are dropped, so only the click's are checked.
    boxes.Reset();
    sim.ClearReceived();
    const std::string localPath = saveFolder.PathOf("local.ebl");
    const std::string remotePath = saveFolder.PathOf("remote.ebl");
    // Two offers are expected, each answered Yes and given a save path, the local module's first
    // and the remote one's second.
    boxes.QueueAnswer(MsgAnswer::Yes);
    boxes.QueueFile(localPath);
    boxes.QueueAnswer(MsgAnswer::Yes);
    boxes.QueueFile(remotePath);

    QTest::mouseClick(FirmwarePage()->m_btnDownloadFromWeb, Qt::LeftButton);

    const auto offers = boxes.Boxes();
    // Only two boxes appear. The first row, which shares the local product, is asked for product
    // and version but gets no offer of its own, and no closing message follows the taken offers.
    ASSERT_EQ(offers.size(), 2u) << "two offers and no message";
    EXPECT_EQ(offers[0].text, "New firmware is available.\r\nWould you like to download?\r\n\r\nPRODUCT: QM41\r\n"
                              "CURRENT VERSION: 1.2.3\r\nNEW VERSION: 1.3.0\r\nFILENAME: QM41_1.3.0.ebl");
    EXPECT_EQ(offers[1].text, "New firmware is available.\r\nWould you like to download?\r\n\r\nPRODUCT: QR62\r\n"
                              "CURRENT VERSION: 1.0\r\nNEW VERSION: 2.0\r\nFILENAME: QR62_2.0.ebl");
    EXPECT_EQ(saveFolder.Read("local.ebl"), localImage);
    EXPECT_EQ(saveFolder.Read("remote.ebl"), remoteImage);
    // The path field keeps the last image saved, which is the remote one.
    EXPECT_EQ(FirmwarePage()->m_strFirmwarePath, remotePath);
    EXPECT_EQ(FirmwarePage()->m_editFirmwarePath->text().toStdString(), remotePath);
    EXPECT_EQ(server.Requests(), RequestsAt({"Firmware", "QM41_1.3.0.ebl", "QR62_2.0.ebl"}));
    const std::string one = std::string("AT+RC=") + kRemoteOne;
    const std::string two = std::string("AT+RC=") + kRemoteTwo;
    // The local queries come first, then a product query and a version query for each row, sent
    // through AT+RC with the row's address in lower case.
    EXPECT_EQ(sim.Commands(), (Texts{"AT+PRODUCTNAME", "AT+VERSION", one + ",at+productname", one + ",at+version",
                                     two + ",at+productname", two + ",at+version"}));
}

// One click reads the index once: every module is looked up in that one
// answer, so a slow server holds the page once, not once per product.
TEST_F(OnlineUpdateWindows, DownloadFromWebReadsTheFirmwareIndexOnceForEveryModule)
{
    // Three products, and the one index offers each of them a newer version.
    sim.AddRemote(ModuleSimulator::RemoteModule{kRemoteOne, "QR62", "1.0"});
    sim.AddRemote(ModuleSimulator::RemoteModule{kRemoteTwo, "QV62", "0.9"});
    ServeAt("Firmware", "VELK\r\nQM41:1.3.0:QM41_1.3.0.ebl\r\nQR62:2.0:QR62_2.0.ebl\r\nQV62:1.0:QV62_1.0.ebl\r\n");
    Open();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    AddRemoteRow(kRemoteOne);
    AddRemoteRow(kRemoteTwo);
    boxes.Reset();
    // Each offer is refused, so after the three the click ends with the no-new-firmware box.
    for (int i = 0; i < 3; ++i)
        boxes.QueueAnswer(MsgAnswer::No);

    QTest::mouseClick(FirmwarePage()->m_btnDownloadFromWeb, Qt::LeftButton);

    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_NE(shown[0].text.find("PRODUCT: QM41\r\nCURRENT VERSION: 1.2.3\r\nNEW VERSION: 1.3.0"), std::string::npos);
    EXPECT_NE(shown[1].text.find("PRODUCT: QR62\r\nCURRENT VERSION: 1.0\r\nNEW VERSION: 2.0"), std::string::npos);
    EXPECT_NE(shown[2].text.find("PRODUCT: QV62\r\nCURRENT VERSION: 0.9\r\nNEW VERSION: 1.0"), std::string::npos);
    EXPECT_EQ(shown[3].text, "ERROR: No new firmware is available.");
    EXPECT_EQ(server.Requests(), RequestsAt({"Firmware"}));
}

// A server that never answers costs the click one deadline and one box; the
// modules left are not asked, since nothing could be offered to them.
TEST_F(OnlineUpdateWindows, AFirmwareIndexThatNeverComesIsWaitedForOnce)
{
    sim.AddRemote(ModuleSimulator::RemoteModule{kRemoteOne, "QR62", "1.0"});
    sim.AddRemote(ModuleSimulator::RemoteModule{kRemoteTwo, "QV62", "0.9"});
    // The silent server accepts in the kernel and never replies, so only the total timeout, cut to
    // one second, ends the index read.
    SilentServer silent;
    nm::webupdate::SetUpdateServerHost(silent.HostPort());
    auto limits = nm::webupdate::DefaultIndexFetchLimits();
    limits.totalTimeoutMs = 1000;
    nm::webupdate::SetIndexFetchLimits(limits);
    Open();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    AddRemoteRow(kRemoteOne);
    AddRemoteRow(kRemoteTwo);
    boxes.Reset();
    sim.ClearReceived();

    QTest::mouseClick(FirmwarePage()->m_btnDownloadFromWeb, Qt::LeftButton);

    EXPECT_EQ(boxes.Texts(),
              (Texts{"ERROR: Could not connect to web server!", "ERROR: No new firmware is available."}));
    // One connection: the index is not tried again for the remote rows.
    EXPECT_EQ(silent.Connections(), 1);
    // Only the local module's two queries are sent; neither remote row gets an AT+RC.
    EXPECT_EQ(sim.Commands(), (Texts{"AT+PRODUCTNAME", "AT+VERSION"}));
}

TEST_F(OnlineUpdateWindows, NothingOfferedEndsWithNoNewFirmwareAfterEachRowsReport)
{
    sim.SetRegister("NODETYPE", "4");  // sleepy: one wake-up for the whole click
    sim.AddRemote(ModuleSimulator::RemoteModule{kRemoteTwo, "QR62", "1.0"});
    // kRemoteTwo answers with an error, which brings up the no-response box.
    sim.SetRemoteAnswer(kRemoteTwo, ModuleSimulator::RemoteAnswer::Error);
    // The listed version equals the module's own, so the local module gets no offer.
    ServeAt("Firmware", "VELK\nQM41:1.2.3:QM41_1.2.3.ebl\n");  // the module's own version
    Open();
    ASSERT_EQ(dialog->m_session.m_bSleepyDevice.load(), 1);
    // A path set before the click, to show that a click with no offer leaves it untouched.
    FirmwarePage()->m_strFirmwarePath = "/kept/image.ebl";
    // An address the page refuses before sending anything, which brings up the invalid-address
    // box.
    AddRemoteRow("bad,address");
    AddRemoteRow(kRemoteTwo);
    boxes.Reset();
    sim.ClearReceived();

    QTest::mouseClick(FirmwarePage()->m_btnDownloadFromWeb, Qt::LeftButton);

    EXPECT_EQ(boxes.Texts(), (Texts{"ERROR: Invalid remote address", kNoResponse, "ERROR: No new firmware is available."}));
    const std::string two = std::string("AT+RC=") + kRemoteTwo;
    // Only one line end comes before the queries for the whole click, and the bad address adds no
    // command.
    EXPECT_EQ(sim.Received(), "\nAT+PRODUCTNAME\nAT+VERSION\n" + two + ",at+productname\n" + two + ",at+version\n");
    EXPECT_EQ(server.Requests(), RequestsAt({"Firmware"}));
    EXPECT_EQ(FirmwarePage()->m_strFirmwarePath, "/kept/image.ebl");
}

// The end of a taken offer has been shown already (its failure, or the
// user's own cancel): "No new firmware" would tell otherwise.
TEST_F(OnlineUpdateWindows, AnOfferTakenThatFailedOrWasCancelledIsNotCalledNoNewFirmware)
{
    using Reply = nm::test::LoopbackHttpServer::Reply;
    ServeAt("Firmware", "VELK\nQM41:1.3.0:QM41_1.3.0.ebl\n");
    Open();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    FirmwarePage()->m_strFirmwarePath = "/kept/image.ebl";
    const std::string image = PatternBytes(20000, 4);
    // Three ways a taken download ends: a 404 page, a connection broken after 5000 of the 20000
    // bytes, and the same reply held after 5000 bytes until the user cancels.
    Reply missing;
    missing.status = 404;
    missing.body = "<html><body>" + std::string(600, 'x') + "</body></html>";
    Reply cut;
    cut.body = image;
    cut.mode = Reply::Mode::BreakAfter;
    cut.after = 5000;
    Reply held = cut;
    held.mode = Reply::Mode::StallAfter;
    struct Case {
        const char* what;
        Reply reply;
        std::size_t failures;  // boxes after the offer
    };
    // The failing cases show one error box after the offer, and the cancelled one shows none,
    // since the user ended it.
    const Case cases[] = {{"status 404", missing, 1}, {"connection cut", cut, 1}, {"cancelled", held, 0}};
    for (const Case& c : cases) {
        boxes.Reset();
        server.Serve(At("QM41_1.3.0.ebl"), c.reply);
        boxes.QueueAnswer(MsgAnswer::Yes);
        boxes.QueueFile(saveFolder.PathOf("QM41.ebl"));
        // The user closes the download that hangs.
        QTimer canceller;
        // Runs every 10 ms and sends Escape only once the server reports the held reply has
        // stalled, so the cancel lands in the middle of the download.
        QObject::connect(&canceller, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* web = qobject_cast<CWebUpdateDlg*>(window);
                    web && web->isVisible() && server.StallsReached() > 0)
                    QTest::keyClick(web, Qt::Key_Escape);
        });
        canceller.start(10);

        QTest::mouseClick(FirmwarePage()->m_btnDownloadFromWeb, Qt::LeftButton);

        const Texts texts = boxes.Texts();
        ASSERT_FALSE(texts.empty()) << c.what;
        EXPECT_TRUE(texts.front().starts_with("New firmware is available.")) << c.what;
        EXPECT_EQ(texts.size(), 1 + c.failures) << c.what;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "ERROR: No new firmware is available."), 0) << c.what;
        // The path is kept in every case, so a failed or cancelled download never replaces the
        // chosen image.
        EXPECT_EQ(FirmwarePage()->m_strFirmwarePath, "/kept/image.ebl") << c.what;
    }
    // Frees the reply the cancelled case left held, so the server can shut down.
    server.ReleaseStalls();
}

}  // namespace
