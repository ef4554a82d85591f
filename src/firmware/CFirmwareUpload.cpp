/*
 * Dialog that uploads a firmware image to a local module through its bootloader. The constructor
 * lays out the controls in dialog units and wires the three buttons. Upload checks the chosen file
 * and takes the session's link lease. It then wakes the bootloader menu and picks its receive
 * choice, and hands the lease, a TransferJob and an observer to m_upload. The end callback
 * OnUploadEnded reports the outcome and re-enables the buttons. Close, the window's close box and
 * reject all do nothing while IsTransferRunning is true.
 */
#include "firmware/CFirmwareUpload.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

#include "firmware/CRemote_configuration.h"
#include "firmware/FirmwareImage.h"
#include "firmware/QueuedTransferObserver.h"
#include "link/ModuleSession.h"
#include "platform/Dialogs.h"
#include "platform/DialogUnits.h"
#include "platform/Sleep.h"
#include "platform/WaitCursor.h"

using nm::firmware::TransferEnd;
using nm::platform::AfxMessageBox;
using nm::platform::SleepMs;

namespace {

// Holds no byte to send, or is no regular file at all.
bool IsInvalidImage(const std::string& path)
{
    // A directory, device or other non-regular path is refused before any open is tried.
    if (nm::firmware::IsNoRegularFile(path))
        return true;
    nm::firmware::ImageFile file = nm::firmware::OpenImageFile(path);
    // A file that does not open returns false here; EOF on the first byte marks an empty image.
    return file && std::fgetc(file.get()) == EOF;
}

}  // namespace

CFirmwareUpload::CFirmwareUpload(nm::link::ModuleSession& session, QWidget* parent)
    : QDialog(parent), m_session(session)
{
    // Every geometry below is in dialog units of this frame and converted through du.
    const nm::platform::DialogUnits du =
        nm::platform::SetUpDialogFrame(this, "IDD_FIRMWARE_UPLOAD", QStringLiteral("Firmware Upload"), "Arial", 9, 278, 99);

    auto* fileGroup = new QGroupBox(QStringLiteral("Firmware File"), this);
    du.PlaceGroup(fileGroup, 7, 29, 264, 31);
    m_btnChooseFile = new QPushButton(QStringLiteral("Choose File"), this);
    m_btnChooseFile->setObjectName(QStringLiteral("IDC_UPLOAD_CHOOSE_FILE"));
    du.Place(m_btnChooseFile, 13, 40, 43, 12);
    m_editPath = new QLineEdit(this);
    m_editPath->setObjectName(QStringLiteral("IDC_UPLOAD_PATH"));
    m_editPath->setReadOnly(true);  // filled by "Choose File" only, never read back
    du.Place(m_editPath, 59, 40, 205, 12);
    auto* messageGroup = new QGroupBox(QStringLiteral("Message"), this);
    du.PlaceGroup(messageGroup, 7, 7, 264, 20);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("IDC_UPLOAD_PROGRESS"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    du.Place(m_progress, 7, 64, 264, 10);
    m_btnUpload = new QPushButton(QStringLiteral("Upload"), this);
    m_btnUpload->setObjectName(QStringLiteral("IDC_UPLOAD"));
    du.Place(m_btnUpload, 213, 78, 58, 14);
    m_staticMessage = new QLabel(this);
    m_staticMessage->setObjectName(QStringLiteral("IDC_UPLOAD_MESSAGE"));
    m_staticMessage->setTextFormat(Qt::PlainText);
    du.Place(m_staticMessage, 22, 15, 237, 9);
    m_btnClose = new QPushButton(QStringLiteral("Close"), this);
    m_btnClose->setObjectName(QStringLiteral("IDC_UPLOAD_CLOSE"));
    du.Place(m_btnClose, 7, 78, 58, 14);
    // No button becomes the default target of Enter, so a key press cannot start an upload or
    // close the dialog by default.
    for (QPushButton* button : {m_btnChooseFile, m_btnUpload, m_btnClose})
        button->setAutoDefault(false);

    connect(m_btnChooseFile, &QPushButton::clicked, this, &CFirmwareUpload::OnBnClickedChooseFile);
    connect(m_btnUpload, &QPushButton::clicked, this, &CFirmwareUpload::OnBnClickedUpload);
    connect(m_btnClose, &QPushButton::clicked, this, &CFirmwareUpload::OnBnClickedClose);
    nm::platform::InstallKeyPreFilter();
}

CFirmwareUpload::~CFirmwareUpload() = default;

bool CFirmwareUpload::PreTranslateKey(QKeyEvent* event) { return nm::platform::SwallowEnterAndEscape(event); }

void CFirmwareUpload::EnableButtons(bool enable)
{
    // Close stays enabled; its own handler refuses while a transfer runs.
    m_btnUpload->setEnabled(enable);
    m_btnChooseFile->setEnabled(enable);
}

void CFirmwareUpload::OnBnClickedChooseFile()
{
    if (auto path = CRemote_configuration::ChooseFirmwarePath()) {
        m_strFirmwarePath = *path;
        m_editPath->setText(QString::fromStdString(m_strFirmwarePath));
    }
}

void CFirmwareUpload::OnBnClickedUpload()
{
    // The bar is reset on each attempt, so a previous run's position never shows while the new one
    // prepares.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    nm::platform::CWaitCursor wait;
    // An empty image would go out as nothing and still be reported as a
    // completed update. One that does not open is left to the worker, which
    // reports it as such.
    if (m_strFirmwarePath.empty() || IsInvalidImage(m_strFirmwarePath)) {
        AfxMessageBox("ERROR: The firmware file is invalid.");
        m_staticMessage->setText(QStringLiteral("Invalid firmware file."));
        return;
    }
    // The menu exchange and the worker hold the link; nothing is sent while
    // an upload still runs.
    nm::link::LinkLease lease = m_session.TryTakeLease();
    // Without the lease the click does nothing: the buttons and the message are left as they were.
    if (!lease)
        return;
    // The table is filled into the member, then copied into the job below.
    nm::firmware::BuildCrcTable(m_crcTable);
    EnableButtons(false);
    m_staticMessage->setText(QStringLiteral("Preparing for firmware update..."));
    // Clearing the reply before the newline means the menu wait only sees text that arrives after
    // this write.
    lease.ClearReply();
    lease.Write("\n");
    if (!lease.WaitForBootloaderMenu(100)) {
        AfxMessageBox("ERROR: The device does not respond.");
        // Only the buttons are restored; the message keeps "Preparing for firmware update...".
        EnableButtons(true);
        return;
    }
    // These two waits block the GUI thread for about four seconds under the wait cursor.
    SleepMs(2000);
    lease.Write("1\n");
    SleepMs(2000);

    nm::firmware::TransferJob job;
    job.imagePath = m_strFirmwarePath;
    job.crcTable = m_crcTable;
    job.answerPolls = nm::firmware::kLocalAnswerPolls;
    job.after = nm::firmware::AfterUpload::Run;
    job.preparingText = nm::firmware::kPreparingUpload;
    job.endTextLimitMs = m_endTextLimitMs;
    // The progress callback holds a QPointer, so a bar already destroyed is skipped instead of
    // touched.
    auto observer = std::make_shared<QueuedTransferObserver>(
        m_staticMessage, [bar = QPointer<QProgressBar>(m_progress)](int value) {
            if (bar)
                bar->setValue(value);
        });
    // The lease and job move into the runner; from here the worker owns the link until it ends.
    m_upload.StartTransfer(std::move(lease), std::move(job), std::move(observer),
                           [this](TransferEnd end) { OnUploadEnded(end); });
}

// The worker counts as running until this returns, so that Close cannot end
// the dialog before a box shown here is answered.
void CFirmwareUpload::OnUploadEnded(TransferEnd end)
{
    // Each outcome shows its own box. NoStart leaves the message text as it was, and TransmitError
    // and Stopped share one report.
    switch (end) {
    case TransferEnd::Completed:
        m_staticMessage->setText(QStringLiteral("Completed successfully."));
        AfxMessageBox("Firmware update is completed successfully.");
        break;
    case TransferEnd::OpenFailed:
        AfxMessageBox("ERROR: Could not open the firmware file.");
        m_staticMessage->setText(QStringLiteral("Firmware update error."));
        break;
    case TransferEnd::NoStart:
        AfxMessageBox("ERROR: The device does not repond.");
        break;
    case TransferEnd::TransmitError:
    case TransferEnd::Stopped:
        m_staticMessage->setText(QStringLiteral("Transmit error."));
        AfxMessageBox("ERROR: Failed to update firmware.");
        break;
    }
    // The buttons come back for every outcome.
    EnableButtons(true);
}

void CFirmwareUpload::OnBnClickedClose()
{
    // A click during a transfer is dropped, not queued for later.
    if (IsTransferRunning())
        return;
    accept();
}

void CFirmwareUpload::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open while the worker runs.
    if (IsTransferRunning())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void CFirmwareUpload::reject()
{
    // Dismissals routed through reject, such as Escape, are refused while a transfer runs.
    if (!IsTransferRunning())
        QDialog::reject();
}
