/*
 * Drives the firmware upload dialog against the module simulator, on top of the main dialog
 * fixture. OpenDialog opens the session's link to the simulator, marks the port open and shows a
 * dialog built on that session. Choose queues a file path in the scripted dialogs, then clicks the
 * choose button. Each test then clicks upload and checks four things: the message box texts, the
 * status label and progress bar, which buttons are enabled, and the exact bytes the simulator
 * received. The rescue test cannot click directly, because the upload dialog is opened by the
 * modal Open(). A timer reaches it from inside that event loop instead.
 */
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>

#include "../app/MainDialogFixture.h"
#include "PatternImage.h"
#include "ReceivedUpToNow.h"
#include "SimOptions.h"
#include "TempFolder.h"
#include "firmware/CFirmwareUpload.h"
#include "link/CSerialLink.h"
#include "link/LinkLease.h"

using nm::platform::MsgAnswer;
using nm::sim::ModuleSimulator;
using nm::test::MainDialogFixture;
using nm::test::PatternImage;
using nm::test::TempFolder;

namespace {

// Upper bound for each qWaitFor on the worker; a wait ends as soon as its condition holds, so
// passing tests rarely come near it.
constexpr int kDeadlineMs = 60000;

// True only if one whole text equals text, so a box text must match exactly, not by substring.
bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The fixture adds a temporary folder where each test writes its image files.
class FirmwareUpload : public MainDialogFixture {
protected:
    // A dialog on a link already open to the simulator at 115200 baud.
    std::unique_ptr<CFirmwareUpload> OpenDialog()
    {
        // A failed open is reported but does not stop the test, so the dialog is still built on
        // whatever the session holds.
        EXPECT_TRUE(dialog->m_session.OpenLink(sim.SlavePath(), 115200, 0, 8, 0, FLOW_NONE));
        // Set directly so the dialog treats the port as open, without going through the main
        // dialog's open button.
        dialog->m_session.m_bPortOpen = 1;
        auto upload = std::make_unique<CFirmwareUpload>(dialog->m_session, dialog.get());
        upload->show();
        return upload;
    }
    // The path must be queued before the click, because the click opens the file dialog and takes
    // the next queued answer.
    void Choose(CFirmwareUpload& upload, const std::string& path)
    {
        boxes.QueueFile(path);
        upload.m_btnChooseFile->click();
    }

    TempFolder temp;
};

// Three refused clicks: with no file chosen, with an empty file, and with a FIFO. None may reach
// the link.
TEST_F(FirmwareUpload, RefusesAMissingOrEmptyImageBeforeWritingAnything)
{
    auto upload = OpenDialog();
    sim.ClearReceived();
    // Starting the bar at 40 shows that a refusal resets it to 0 rather than leaving it as it was.
    upload->m_progress->setValue(40);
    upload->m_btnUpload->click();
    Choose(*upload, temp.Write("empty.ebl", ""));
    upload->m_btnUpload->click();
    // Opening a FIFO for reading waits for a writer, so the test returns only if the refusal comes
    // before any such open.
    ASSERT_EQ(::mkfifo(temp.PathOf("fifo.ebl").c_str(), 0600), 0);
    Choose(*upload, temp.PathOf("fifo.ebl"));
    upload->m_btnUpload->click();

    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"ERROR: The firmware file is invalid.",
                                                       "ERROR: The firmware file is invalid.",
                                                       "ERROR: The firmware file is invalid."}));
    EXPECT_EQ(upload->m_staticMessage->text(), "Invalid firmware file.");
    EXPECT_EQ(upload->m_progress->value(), 0);
    EXPECT_TRUE(upload->m_btnUpload->isEnabled());
    // Nothing at all reached the simulator, so not even the wake-up LF is sent before the image is
    // checked.
    EXPECT_EQ(nm::test::ReceivedUpToNow(sim, dialog->m_session), "");
}

TEST_F(FirmwareUpload, EnterAndEscapeDoNotEndTheDialog)
{
    auto upload = OpenDialog();
    upload->activateWindow();
    upload->m_editPath->setFocus();
    // Escape is sent before Return so that each key gets its own chance to close a still visible
    // dialog.
    QTest::keyClick(upload->m_editPath, Qt::Key_Escape);
    QTest::keyClick(upload->m_editPath, Qt::Key_Return);
    EXPECT_TRUE(upload->isVisible());
}

TEST_F(FirmwareUpload, ThePathBoxShowsTheChosenFileAndTakesNoTyping)
{
    auto upload = OpenDialog();
    const std::string chosen = temp.Write("image.ebl", PatternImage(200));
    Choose(*upload, chosen);
    // Typing into the box must leave the chosen path as it was.
    QTest::keyClicks(upload->m_editPath, QString::fromStdString(temp.PathOf("typed.ebl")));
    EXPECT_EQ(upload->m_editPath->text().toStdString(), chosen);
}

TEST_F(FirmwareUpload, NoMenuWithinTenSecondsGivesTheButtonsBack)
{
    auto upload = OpenDialog();  // the module is in its application: a lone LF shows nothing
    Choose(*upload, temp.Write("image.ebl", PatternImage(200)));
    sim.ClearReceived();

    // The error box is checked right after the click returns, so the wait for the menu runs inside
    // the click handler.
    upload->m_btnUpload->click();

    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: The device does not respond."});
    EXPECT_EQ(upload->m_staticMessage->text(), "Preparing for firmware update...");
    EXPECT_FALSE(upload->IsTransferRunning());
    EXPECT_TRUE(upload->m_btnUpload->isEnabled());
    EXPECT_TRUE(upload->m_btnChooseFile->isEnabled());
    // Only the lone LF went out: without a menu, the dialog sends nothing more.
    EXPECT_EQ(sim.Received(), "\n");
}

TEST_F(FirmwareUpload, ReceiverThatNeverAsksGivesTheButtonsBack)
{
    sim.SetMode(ModuleSimulator::Mode::Bootloader);
    // The simulator is in bootloader mode, so the menu appears, but the receiver never sends a
    // start request.
    sim.SetXmodemStartRequests(false);
    auto upload = OpenDialog();
    Choose(*upload, temp.Write("image.ebl", PatternImage(200)));
    // Text from before the click must not count as the menu.
    sim.Send("stale BL text");
    // The test waits until all 13 bytes of the stale text sit in the link's receive ring. The
    // lease can be taken only while nobody holds the link. This makes sure the old text is already
    // buffered before the click.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            nm::link::LinkLease lease = dialog->m_session.TryTakeLease();
            return lease && lease.Link().m_rxRing.GetCount() == 13;
        },
        kDeadlineMs));
    sim.ClearReceived();

    upload->m_btnUpload->click();
    ASSERT_TRUE(upload->IsTransferRunning());
    EXPECT_FALSE(upload->m_btnUpload->isEnabled());
    // Both the close button and close() are tried while the worker runs; the dialog must ignore
    // both.
    upload->m_btnClose->click();
    upload->close();
    EXPECT_TRUE(upload->isVisible()) << "the dialog stays while its worker runs";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !upload->IsTransferRunning(); }, kDeadlineMs));
    // An LF, then "1" and an LF once the menu arrives. No data goes out afterwards.
    EXPECT_EQ(sim.Received(), "\n1\n");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: The device does not repond."});
    EXPECT_EQ(upload->m_staticMessage->text(), "Preparing for firmware update...");
    EXPECT_TRUE(upload->m_btnUpload->isEnabled());
    EXPECT_TRUE(upload->m_btnChooseFile->isEnabled());
    // The worker gives the link back when it ends.
    EXPECT_FALSE(dialog->m_session.IsLeased());
    // Once the worker has ended, the close button does close the dialog.
    upload->m_btnClose->click();
    EXPECT_FALSE(upload->isVisible());
}

TEST_F(FirmwareUpload, AnImageThatDoesNotOpenIsReportedByTheWorker)
{
    sim.SetMode(ModuleSimulator::Mode::Bootloader);
    auto upload = OpenDialog();
    // The path names a file that was never written. The click does not refuse it; instead, the
    // worker fails when it opens the file.
    Choose(*upload, (temp.Path() / "gone.ebl").string());
    sim.ClearReceived();

    upload->m_btnUpload->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !upload->IsTransferRunning(); }, kDeadlineMs));

    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: Could not open the firmware file."});
    EXPECT_EQ(upload->m_staticMessage->text(), "Firmware update error.");
    EXPECT_TRUE(upload->m_btnUpload->isEnabled());
    EXPECT_TRUE(upload->m_btnChooseFile->isEnabled());
    // The menu exchange happens before the file is opened, so its bytes go out even though the
    // image cannot be read.
    EXPECT_EQ(sim.Received(), "\n1\n") << "no block went out";
    EXPECT_FALSE(dialog->m_session.IsLeased());
}

TEST_F(FirmwareUpload, RescuesAModuleFoundDamagedAtOpenAndTheBringUpCompletes)
{
    // The module module-sim plays with --damaged: its application starts only
    // once an image has been uploaded.
    nm::modulesim::SimOptions options;
    ASSERT_EQ(nm::modulesim::ParseSimOptions({"--damaged"}, options), nm::modulesim::ParseResult::Run);
    nm::modulesim::ConfigureSimulator(options, sim);
    // Yes answers the reload question that Open() asks when it finds the module damaged.
    boxes.QueueAnswer(MsgAnswer::Yes);
    const std::string image = PatternImage(700);
    const std::string path = temp.Write("rescue.ebl", image);

    // Drives the modal dialog from inside its own event loop.
    enum class Step { Find, Uploading, Done } step = Step::Find;
    std::string endStatus;
    int endBar = -1;
    // Fires every 50 ms while Open() runs its modal loop, which is the only time the test can
    // reach the upload dialog.
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // Found as a child, because Open() creates the dialog and the test has no pointer to it.
        auto* upload = dialog->findChild<CFirmwareUpload*>();
        if (!upload || !upload->isVisible())
            return;
        // The first tick that sees the dialog chooses the image and starts the upload. The next
        // tick that finds the transfer over records the status and bar, then closes the dialog,
        // which lets Open() go on.
        if (step == Step::Find) {
            step = Step::Uploading;
            boxes.QueueFile(path);
            upload->m_btnChooseFile->click();
            upload->m_btnUpload->click();
        } else if (step == Step::Uploading && !upload->IsTransferRunning()) {
            step = Step::Done;
            endStatus = upload->m_staticMessage->text().toStdString();
            endBar = upload->m_progress->value();
            upload->m_btnClose->click();
        }
    });
    driver.start();

    // Blocks until the upload dialog is closed and the bring-up that follows it has finished.
    Open();

    driver.stop();
    // If the driver never reached Done, Open() returned before the upload ended.
    ASSERT_EQ(step, Step::Done);
    EXPECT_EQ(endStatus, "Completed successfully.");
    EXPECT_EQ(endBar, 100);
    const std::vector<std::string> texts = boxes.Texts();
    EXPECT_TRUE(Contains(texts, "The local device's firmware was demaged. Do you want to reload?"));
    EXPECT_TRUE(Contains(texts, "Firmware update is completed successfully."));
    EXPECT_EQ(sim.UploadsCompleted(), 1);
    // Only the image's length is compared, because the module receives whole blocks and the last
    // one is filled out.
    EXPECT_EQ(sim.ReceivedImage().substr(0, image.size()), image);
    // The module is back in its application, and the main dialog shows a completed bring-up: its
    // open button reads Close and the labels are filled.
    EXPECT_EQ(sim.GetMode(), ModuleSimulator::Mode::Application);
    EXPECT_EQ(dialog->m_pOpenButton->text(), "Close");
    EXPECT_TRUE(dialog->m_pOpenButton->isEnabled());
    EXPECT_EQ(dialog->m_labelProductName->text(), "QM41");
    EXPECT_EQ(dialog->m_labelNodeName->text(), "SIM-NODE");
    EXPECT_FALSE(dialog->m_session.IsLeased());
}

}  // namespace
