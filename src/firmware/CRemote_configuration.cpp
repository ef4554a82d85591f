/*
 * Builds the firmware update page and runs its two update paths over the module session's link.
 * The local path goes from OnBnClickedLocalUpdate through the setting, image and product checks
 * into StartUpdate(1, ...). There it takes the link lease, enters the bootloader and hands the
 * lease to a transfer worker. The remote path starts when Search fills the list from an "at+ds"
 * scan and Update checks each ticked row into m_queue. The queue timer then passes one module at a
 * time to StartQueuedModule, which checks it again and calls StartUpdate(0, ...) to start either a
 * transfer or a clone watch. Worker ends come back to OnTransferEnded or OnCloneWatchEnded, which
 * update m_queueFailures, and the five buttons return once m_startedCount reaches m_selectedCount.
 */
#include "firmware/CRemote_configuration.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>

#include <memory>

#include "firmware/CRemoteListCtrl.h"
#include "firmware/FirmwareImage.h"
#include "firmware/QueuedTransferObserver.h"
#include "firmware/ScanReply.h"
#include "firmware/WebFirmwareDownload.h"
#include "link/LineSettings.h"
#include "link/ModuleSession.h"
#include "link/RemoteAddress.h"
#include "platform/Dialogs.h"
#include "platform/DialogUnits.h"
#include "platform/PlainLabel.h"
#include "platform/Sleep.h"
#include "platform/WaitCursor.h"
#include "webupdate/CWebUpdateDlg.h"

using nm::firmware::TransferEnd;
using nm::platform::AfxMessageBox;
using nm::platform::SleepMs;

using nm::platform::MakePlainLabel;

namespace {

// Pairs of a shown name and a pattern, each followed by '|', as ChooseFirmwarePath hands them to
// the file dialog.
constexpr const char* kFirmwareFilter = "ebl Files(*.ebl)|*.ebl|All Files(*.*)|*.*|";
constexpr const char* kRemoteFailedText = "Could not update remote device firmware.";
// Only the first tick after a remote Update click waits this long; every later tick waits
// m_queuePauseMs.
constexpr int kQueueFirstTickMs = 100;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A module that did not answer its product name matches nothing, not even
// another module that did not answer.
bool ProductMatches(const std::string& answered, const std::string& expected)
{
    // A reply of "ERROR" never matches either, even when the expected name is also "ERROR".
    return !answered.empty() && answered != "ERROR" && answered == expected;
}

// The same text is shown when the click checks the module and again when the queue re-checks it
// before starting it.
std::string CloneMismatchText(const std::string& address)
{
    return "ERROR: Could not clone the firmware. The remote device(" + address + ") has different model type.";
}

std::string ImageMismatchText(const std::string& address)
{
    return "ERROR: The firmware file is incorrect for the remote device(" + address + ").";
}

}  // namespace

// The session and the host are held by reference, so both must outlive the page; every child
// control exists before the key filter is installed.
CRemote_configuration::CRemote_configuration(nm::link::ModuleSession& session, nm::firmware::IFirmwareHost& host,
                                             QWidget* parent)
    : QWidget(parent), m_session(session), m_host(host)
{
    setObjectName(QStringLiteral("IDD_FIRMWARE_UPDATE"));
    OnInitDialog();
    nm::platform::InstallKeyPreFilter();
}

CRemote_configuration::~CRemote_configuration() = default;

// Positions are in dialog units derived from the page's font. All five action buttons start
// disabled until EnableActionButtons or code using DeviceControls switches them on.
void CRemote_configuration::OnInitDialog()
{
    const nm::platform::DialogUnits du(font());
    auto* messageGroup = new QGroupBox(QStringLiteral("Message"), this);
    du.PlaceGroup(messageGroup, 0, 3, 264, 30);
    auto* fileGroup = new QGroupBox(QStringLiteral("Firmware File"), this);
    du.PlaceGroup(fileGroup, 0, 36, 264, 43);
    auto* localGroup = new QGroupBox(QStringLiteral("Local Device Update"), this);
    du.PlaceGroup(localGroup, 0, 82, 264, 26);
    auto* remoteGroup = new QGroupBox(QStringLiteral("Remote Device Update"), this);
    du.PlaceGroup(remoteGroup, 0, 111, 264, 129);

    m_staticMessage = MakePlainLabel(this, "");
    m_staticMessage->setObjectName(QStringLiteral("IDC_UPDATE_MESSAGE"));
    du.Place(m_staticMessage, 14, 15, 237, 12);
    QLabel* fileLocation = MakePlainLabel(this, "File location:");
    du.Place(fileLocation, 6, 48, 43, 10);
    m_editFirmwarePath = new QLineEdit(this);
    m_editFirmwarePath->setObjectName(QStringLiteral("IDC_FIRMWARE_PATH"));
    // The path comes from the file chooser or the web download only; a typed
    // one would never be used, so the box takes no typing.
    m_editFirmwarePath->setReadOnly(true);
    fileLocation->setBuddy(m_editFirmwarePath);
    du.Place(m_editFirmwarePath, 54, 47, 207, 12);

    // du is captured by reference, so this helper may only be called inside OnInitDialog.
    auto make = [this, &du](const char* caption, const char* id, int x, int y, int w, int h) {
        auto* button = new QPushButton(QString::fromLatin1(caption), this);
        button->setObjectName(QString::fromLatin1(id));
        button->setEnabled(false);
        du.Place(button, x, y, w, h);
        return button;
    };
    m_btnChooseFile = make("Choose file in local PC", "IDC_CHOOSE_FILE", 3, 63, 128, 12);
    m_btnDownloadFromWeb = make("Download from web server", "IDC_DOWNLOAD_FROM_WEB", 133, 63, 128, 12);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("IDC_FIRMWARE_PROGRESS"));
    m_progress->setTextVisible(false);
    // The bar takes the 0–100 progress values the local transfer reports.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    du.Place(m_progress, 3, 95, 197, 6);
    m_btnLocalUpdate = make("Update", "IDC_LOCAL_UPDATE", 204, 90, 57, 15);

    m_remoteList = new CRemoteListCtrl(this);
    m_remoteList->setObjectName(QStringLiteral("IDC_REMOTE_LIST"));
    m_remoteList->SetUpColumns();
    // No label stands before the list; its group's title says what it holds.
    m_remoteList->setAccessibleName(remoteGroup->title());
    du.Place(m_remoteList, 4, 124, 257, 96);
    m_btnSearch = make("Search", "IDC_SEARCH", 3, 222, 57, 15);
    m_chkClone = new QCheckBox(QStringLiteral("Clone local firmware"), this);
    m_chkClone->setObjectName(QStringLiteral("IDC_CLONE_LOCAL_FIRMWARE"));
    du.Place(m_chkClone, 93, 223, 78, 12);
    m_btnRemoteUpdate = make("Update", "IDC_REMOTE_UPDATE", 204, 222, 57, 15);

    connect(m_btnChooseFile, &QPushButton::clicked, this, &CRemote_configuration::OnBnClickedChooseFile);
    connect(m_btnDownloadFromWeb, &QPushButton::clicked, this, &CRemote_configuration::OnBnClickedDownloadFromWeb);
    connect(m_btnLocalUpdate, &QPushButton::clicked, this, &CRemote_configuration::OnBnClickedLocalUpdate);
    connect(m_btnSearch, &QPushButton::clicked, this, &CRemote_configuration::OnBnClickedSearch);
    connect(m_btnRemoteUpdate, &QPushButton::clicked, this, &CRemote_configuration::OnBnClickedRemoteUpdate);
    // QCheckBox::clicked fires only for user clicks, not for setChecked, so ToggleCloneCheck calls
    // the handler itself.
    connect(m_chkClone, &QCheckBox::clicked, this, &CRemote_configuration::OnBnClickedCloneLocalFirmware);

    // Repeating, so that a tick ignored while another one runs comes again.
    m_queueTimer = new QTimer(this);
    m_queueTimer->setObjectName(QStringLiteral("IDT_REMOTE_QUEUE"));
    // The timer is only started by OnBnClickedRemoteUpdate and re-armed by OnTimer.
    connect(m_queueTimer, &QTimer::timeout, this, &CRemote_configuration::OnTimer);
}

std::vector<QWidget*> CRemote_configuration::DeviceControls() const
{
    return {m_btnChooseFile, m_btnDownloadFromWeb, m_btnLocalUpdate, m_btnSearch, m_btnRemoteUpdate};
}

void CRemote_configuration::EnableActionButtons(bool enable)
{
    // Disabling marks the buttons as held, so the clone check box cannot switch the file buttons
    // back on in the middle of an update.
    m_bActionButtonsHeld = !enable;
    for (QWidget* button : DeviceControls())
        button->setEnabled(enable);
}

void CRemote_configuration::ToggleCloneCheck()
{
    m_chkClone->setChecked(!m_chkClone->isChecked());
    // setChecked emits no clicked signal, so the file controls are brought in line by hand.
    OnBnClickedCloneLocalFirmware();
}

void CRemote_configuration::OnBnClickedCloneLocalFirmware()
{
    // For example, with clone checked both file buttons and the path box are disabled; with it
    // unchecked and no update running, all three are enabled.
    const bool files = !m_chkClone->isChecked();
    // An update under way keeps the buttons it took until it ends.
    m_btnChooseFile->setEnabled(files && !m_bActionButtonsHeld);
    m_btnDownloadFromWeb->setEnabled(files && !m_bActionButtonsHeld);
    m_editFirmwarePath->setEnabled(files);
}

bool CRemote_configuration::IsCloneChecked() const { return m_chkClone->isChecked(); }

void CRemote_configuration::SetCloneEnabled(bool enabled) { m_chkClone->setEnabled(enabled); }

bool CRemote_configuration::PreTranslateKey(QKeyEvent* event) { return nm::platform::SwallowEnterAndEscape(event); }

std::optional<std::string> CRemote_configuration::ChooseFirmwarePath()
{
    nm::platform::FileDialogRequest request;
    request.filter = kFirmwareFilter;
    return nm::platform::Dialogs().ShowFileDialog(request);
}

void CRemote_configuration::OnBnClickedChooseFile()
{
    // A cancelled dialog leaves the previous path and its box unchanged.
    if (auto path = ChooseFirmwarePath()) {
        m_strFirmwarePath = *path;
        m_editFirmwarePath->setText(QString::fromStdString(m_strFirmwarePath));
    }
}

void CRemote_configuration::OnBnClickedDownloadFromWeb()
{
    constexpr int kAddressColumn = 2;  // "IEEE Address"
    std::vector<std::string> addresses;
    for (int row = 0; row < m_remoteList->rowCount(); ++row) {
        const QTableWidgetItem* cell = m_remoteList->item(row, kAddressColumn);
        // A row without an address item still adds an empty entry, so the vector keeps one entry
        // per list row.
        addresses.push_back(cell ? cell->text().toStdString() : std::string());
    }
    nm::firmware::WebFirmwareLookup lookup;
    // One fetch of the index for every lookup of the click.
    std::string firmwareIndex;
    // On a failed fetch, firmwareIndex stays as it was and the lambda returns false.
    lookup.fetchIndex = [&firmwareIndex] {
        std::optional<std::string> text = CWebUpdateDlg::FetchFirmwareIndex();
        if (text)
            firmwareIndex = std::move(*text);
        return text.has_value();
    };
    // Each lookup on a dialog of its own; the download never takes the link.
    lookup.offer = [&firmwareIndex](const std::string& product, const std::string& version) {
        CWebUpdateDlg webUpdate;
        std::string path = webUpdate.CheckFirmwareUpdate(product, version, firmwareIndex);
        return nm::firmware::WebFirmwareOffer{webUpdate.OfferTaken(), std::move(path)};
    };
    lookup.takePath = [this](const std::string& path) {
        m_strFirmwarePath = path;
        m_editFirmwarePath->setText(QString::fromStdString(m_strFirmwarePath));
    };
    // The session's remote-mode flag is passed as a bool: it is true only when the flag equals 1.
    nm::firmware::DownloadFirmwareFromWeb(m_session, m_session.m_bRemoteMode.load() == 1, addresses, lookup);
}

// On failure the session's m_strFirmwareModel keeps its previous value, and later product
// comparisons use that value.
int CRemote_configuration::CheckFirmwareFile()
{
    const std::optional<std::string> model = nm::firmware::CheckFirmwareFile(m_strFirmwarePath);
    if (!model)
        return 0;
    m_session.m_strFirmwareModel = *model;
    return 1;
}

void CRemote_configuration::OnBnClickedLocalUpdate()
{
    const nm::link::LineSettings& chosen = m_session.m_chosenSettings;
    // The local update needs both 115200 baud and no flow control; the remote Update click only
    // checks the baud rate.
    if (chosen.baudRate != 115200 || chosen.flowControl != FLOW_NONE) {
        AfxMessageBox("ERROR: Please change the baudrate to 115200 and flow control to 'none'.");
        return;
    }
    if (CheckFirmwareFile() == 0) {
        AfxMessageBox("ERROR: The firmware file is invalid.");
        return;
    }
    // This is an exact string comparison between the local module's product name and the model
    // code read from the image.
    if (m_session.m_strProductName != m_session.m_strFirmwareModel) {
        AfxMessageBox("ERROR: The firmware file does not match with current device.");
        return;
    }
    m_progress->setValue(0);
    // StartQueuedModule sets this back to 0 before each queued start.
    m_updateMode = 1;
    StartUpdate(1, 0, std::string());
}

int CRemote_configuration::StartUpdate(int mode, int clone, const std::string& address)
{
    // The whole function runs on the GUI thread, sleeps included. A local update waits
    // 100+2000+1000+2000+2000 = 7100 ms, plus the query. A remote image waits 100+2000+5000 ms,
    // plus 2000 ms after "START".
    nm::platform::CWaitCursor wait;
    // A queued clone keeps the kind it was checked for at the click, even
    // when the check box has been cleared since.
    if (clone != 1 && m_strFirmwarePath.empty()) {
        AfxMessageBox("ERROR: The firmware file is invalid.");
        m_staticMessage->setText(QStringLiteral("Invalid firmware file."));
        return 0;
    }
    // The bootloader entry and the worker it starts hold the link. While a
    // worker still holds it, a start would write into its transfer: nothing
    // is sent.
    nm::link::LinkLease lease = m_session.TryTakeLease();
    if (!lease)
        return 0;
    // Only an image send needs the CRC table; a clone leaves m_crcTable as it was.
    if (clone != 1)
        nm::firmware::BuildCrcTable(m_crcTable);
    // The buttons are taken before the sleeps, and each failure branch below gives them back.
    EnableActionButtons(false);
    m_staticMessage->setText(QStringLiteral("Preparing for firmware update..."));

    if (clone != 1) {
        lease.Write("\n");
        SleepMs(100);
    }
    SleepMs(2000);

    if (mode == 1) {
        lease.WakeUpSleepyDevice();
        // The bootloader is only treated as entered when the reply is exactly "ENTER".
        if (lease.QueryCommand("AT+BOOTLOAD\n", 2) != "ENTER") {
            AfxMessageBox("ERROR: The device does not respond.");
            EnableActionButtons(true);
            return 0;
        }
        SleepMs(1000);
        lease.Write("\n");
        SleepMs(2000);
        lease.Write("1");
        SleepMs(2000);
        // The lease moves into the worker, and this call returns while the transfer runs; its end
        // arrives through OnTransferEnded.
        StartTransferThread(std::move(lease), 1, 0);
        return 0;
    }

    SleepMs(5000);
    // For example, clone 1 with address A builds "AT+BOOTLOAD=2,A\r\n", and clone 0 builds
    // "AT+BOOTLOAD=1,A\r\n".
    const std::string command = (clone != 0 ? "AT+BOOTLOAD=2," : "AT+BOOTLOAD=1,") + address + "\r\n";
    if (lease.QueryCommand(command, 20) != "START") {
        AfxMessageBox("ERROR: The remote device does not respond.");
        EnableActionButtons(true);
        m_staticMessage->setText(QStringLiteral("Could not update remote device firmware."));
        return 0;
    }
    // For an image, the page's own worker sends the file to the row m_currentRow. For a clone, the
    // page only watches the link until the module reports an end.
    if (clone == 0) {
        SleepMs(2000);
        StartTransferThread(std::move(lease), m_updateMode, m_currentRow);
    } else {
        StartCloneWatch(std::move(lease), m_currentRow);
    }
    return 0;
}

void CRemote_configuration::StartTransferThread(nm::link::LinkLease lease, int updateMode, int row)
{
    nm::firmware::TransferJob job;
    // The job gets copies, so choosing another image or changing a limit during the transfer does
    // not touch the running worker.
    job.imagePath = m_strFirmwarePath;
    job.crcTable = m_crcTable;
    // Only the local update waits for the new firmware's "OK" after the upload.
    job.answerPolls = updateMode == 1 ? nm::firmware::kLocalAnswerPolls : nm::firmware::kRemoteAnswerPolls;
    job.after = updateMode == 1 ? nm::firmware::AfterUpload::RunAndAwaitOk : nm::firmware::AfterUpload::Nothing;
    job.preparingText = nm::firmware::kPreparingPage;
    job.endTextLimitMs = m_endTextLimitMs;
    job.runOkLimitMs = m_runOkLimitMs;

    std::function<void(int)> progress;
    if (updateMode == 1) {
        // The QPointer drops a report that arrives after the bar is gone.
        progress = [bar = QPointer<QProgressBar>(m_progress)](int value) {
            if (bar)
                bar->setValue(value);
        };
    } else {
        // The row is captured at the start, so every report goes to the bar of the module being
        // sent.
        progress = [list = QPointer<CRemoteListCtrl>(m_remoteList), row](int value) {
            if (list)
                list->SetItemProgress(row, value);
        };
    }
    auto observer = std::make_shared<QueuedTransferObserver>(m_staticMessage, std::move(progress));
    // The end callback captures this; the header relies on the runner being stopped and joined
    // while the page is destroyed.
    m_transfer.StartTransfer(std::move(lease), std::move(job), std::move(observer),
                             [this, updateMode, row](TransferEnd end) { OnTransferEnded(end, updateMode, row); });
}

void CRemote_configuration::OnTransferEnded(TransferEnd end, int updateMode, int row)
{
    switch (end) {
    case TransferEnd::Completed:
        // A local success tells the host and gives the buttons back. A remote success defers to
        // ReportQueuedSuccess, which keeps the buttons while queued modules remain.
        if (updateMode == 1) {
            m_host.LocalFirmwareUpdated();
            EnableActionButtons(true);
            m_staticMessage->setText(QStringLiteral("Completed successfully."));
        } else {
            ReportQueuedSuccess("All remote firmware updates are completed successfully.",
                                "Remote firmware update is completed successfully. Please wait.");
        }
        return;
    case TransferEnd::OpenFailed:
        AfxMessageBox("ERROR: Could not open the firmware file.");
        m_staticMessage->setText(QStringLiteral("Firmware update error."));
        // The buttons come back even while modules are still queued; the next queued start takes
        // them again.
        EnableActionButtons(true);
        if (updateMode == 0)
            ++m_queueFailures;
        return;
    // All three ends are reported the same way, and a remote row's bar is reset to 0.
    case TransferEnd::NoStart:
    case TransferEnd::TransmitError:
    case TransferEnd::Stopped:
        m_staticMessage->setText(QStringLiteral("Transmit error."));
        EnableActionButtons(true);
        if (updateMode == 0) {
            m_remoteList->SetItemProgress(row, 0);
            ++m_queueFailures;
        }
        return;
    }
}

void CRemote_configuration::ReportQueuedSuccess(const char* allText, const char* waitText)
{
    // For example, with 3 selected and 2 started, this shows the wait text and keeps the buttons.
    // Once the third succeeds, the final text depends on whether any failure was counted.
    if (m_startedCount < m_selectedCount) {
        m_staticMessage->setText(QString::fromLatin1(waitText));
        return;
    }
    EnableActionButtons(true);
    m_staticMessage->setText(QString::fromLatin1(m_queueFailures == 0 ? allText : kRemoteFailedText));
}

// ---------------------------------------------------------------- scan

void CRemote_configuration::OnBnClickedSearch()
{
    nm::platform::CWaitCursor wait;
    // The rows are about to name other modules: nothing queued for the old
    // ones may start.
    ClearRemoteQueue();
    m_progress->setValue(0);
    // The row bars are removed before the rows that hold them.
    m_remoteList->DeleteAllProgress();
    m_remoteList->setRowCount(0);
    m_session.WakeUpSleepyDevice();
    const std::string reply = m_session.QueryFullReply("at+ds\r\n", 15);
    if (reply == "ERROR") {
        AfxMessageBox("ERROR: Could not scan the remote device.");
        return;
    }
    for (const nm::firmware::ScanRow& row : nm::firmware::ParseScanReply(reply)) {
        // The returned index ties the stored address and the bar to the new row; StartQueuedModule
        // later compares that stored address.
        const int index =
            m_remoteList->AppendRow({Q(row.type), Q(row.address), Q(row.version), Q(row.modelType), Q(row.nodeName)});
        m_remoteList->SetItemAddress(index, row.address);
        m_remoteList->AddProgress(index);
    }
}

// ---------------------------------------------------------------- remote update queue

void CRemote_configuration::ClearRemoteQueue()
{
    m_queue.clear();
    m_queueTimer->stop();
    // A module already started is now the last one: its end reports as such.
    m_selectedCount = m_startedCount;
}

void CRemote_configuration::OnBnClickedRemoteUpdate()
{
    if (m_session.m_chosenSettings.baudRate != 115200) {
        AfxMessageBox("ERROR: Please change the baudrate to 115200.");
        return;
    }
    m_updateMode = 0;
    // Any earlier queue is dropped even when this click fails a later check.
    ClearRemoteQueue();
    m_progress->setValue(0);
    if (m_session.m_bSleepyDevice.load() == 1) {
        AfxMessageBox("ERROR: Local device is a sleepy end device.");
        return;
    }
    m_rowCount = m_remoteList->rowCount();
    if (m_rowCount == 0) {
        AfxMessageBox("ERROR: No device is found in this network.");
        return;
    }
    // Built aside, so that a click that fails half-way queues nothing.
    std::deque<QueuedModule> queue;
    // The check box is read once, so every module of this click carries the same kind.
    const bool clone = m_chkClone->isChecked();
    for (int row = 0; row < m_rowCount; ++row) {
        if (!m_remoteList->IsItemChecked(row))
            continue;
        QueuedModule module{row, m_remoteList->ItemAddress(row), clone, {}};
        // One invalid address aborts the whole click, and nothing is queued.
        if (!nm::link::IsValidRemoteAddress(module.address)) {
            AfxMessageBox(nm::link::kInvalidRemoteAddressText);
            return;
        }
        if (clone) {
            // For a clone, the remote module must answer the local module's own product name.
            module.product = m_session.QueryRemoteCommand("at+productname\r\n", 5, module.address);
            if (!ProductMatches(module.product, m_session.m_strProductName)) {
                AfxMessageBox(CloneMismatchText(module.address));
                return;
            }
        } else {
            // The image is read again for each checked module, which refreshes the session's model
            // code each time.
            if (CheckFirmwareFile() == 0) {
                AfxMessageBox("ERROR: The firmware file is invalid.");
                return;
            }
            module.product = m_session.QueryRemoteCommand("at+productname\r\n", 5, module.address);
            if (!ProductMatches(module.product, m_session.m_strFirmwareModel)) {
                AfxMessageBox(ImageMismatchText(module.address));
                return;
            }
        }
        queue.push_back(std::move(module));
    }
    m_selectedCount = static_cast<int>(queue.size());
    if (m_selectedCount == 0) {
        AfxMessageBox("ERROR: No remote device has been selected.");
        return;
    }
    // The counters are reset only once the queue is accepted, so a failed click keeps the previous
    // run's counts.
    m_startedCount = 0;
    m_queueFailures = 0;
    m_queue = std::move(queue);
    m_queueTimer->start(kQueueFirstTickMs);
}

void CRemote_configuration::OnTimer()
{
    // A message box of the running tick runs an event loop of its own.
    if (m_inQueueTick)
        return;
    // The flag is reset on every return path.
    const QScopedValueRollback inTick(m_inQueueTick, true);
    // The timer is re-armed only where needed, so an empty queue leaves it stopped.
    m_queueTimer->stop();
    while (!m_queue.empty()) {
        // One worker at a time holds the link, whatever its kind.
        if (m_session.IsLeased() || m_transfer.IsRunning() || m_cloneWatch.IsRunning()) {
            m_queueTimer->start(m_queuePauseMs);
            return;
        }
        const QueuedModule module = std::move(m_queue.front());
        m_queue.pop_front();
        // A module is counted as started even if it fails to start, so ReportQueuedSuccess still
        // sees the end of the queue.
        ++m_startedCount;
        const bool started = StartQueuedModule(module);
        // The timer is armed before the start result is known. After a successful start, the next
        // loop pass finds the worker running and returns.
        if (!m_queue.empty())
            m_queueTimer->start(m_queuePauseMs);
        // A module that did not start lets the next one go at once.
        if (!started)
            ++m_queueFailures;
    }
}

bool CRemote_configuration::RefuseQueuedModule(const std::string& text)
{
    // An empty text changes only the status line and shows no message box.
    if (!text.empty())
        AfxMessageBox(text);
    m_staticMessage->setText(QString::fromLatin1(kRemoteFailedText));
    // The buttons come back, but the rest of the queue still runs.
    EnableActionButtons(true);
    return false;
}

bool CRemote_configuration::StartQueuedModule(const QueuedModule& module)
{
    // The row must still name the module that the click checked.
    if (m_remoteList->ItemAddress(module.row) != module.address)
        return RefuseQueuedModule({});
    if (!nm::link::IsValidRemoteAddress(module.address))
        return RefuseQueuedModule(nm::link::kInvalidRemoteAddressText);
    if (module.clone) {
        // The local product name is compared with the product the remote module answered at the
        // click.
        if (m_session.m_strProductName != module.product)
            return RefuseQueuedModule(CloneMismatchText(module.address));
    } else {
        // The image may have been chosen again since the click.
        if (CheckFirmwareFile() == 0)
            return RefuseQueuedModule("ERROR: The firmware file is invalid.");
        if (m_session.m_strFirmwareModel != module.product)
            return RefuseQueuedModule(ImageMismatchText(module.address));
    }
    // A local update between two queued modules has set the mode to 1.
    m_updateMode = 0;
    m_currentRow = module.row;
    // StartUpdate always returns 0, so success is judged by whether a worker is now running.
    StartUpdate(0, module.clone ? 1 : 0, module.address);
    return m_transfer.IsRunning() || m_cloneWatch.IsRunning();
}

// ---------------------------------------------------------------- clone watch

void CRemote_configuration::StartCloneWatch(nm::link::LinkLease lease, int row)
{
    // The row's bar follows the watch's steps; the page's bar stays as it is.
    auto observer = std::make_shared<QueuedTransferObserver>(
        m_staticMessage, [list = QPointer<CRemoteListCtrl>(m_remoteList), row](int value) {
            if (list)
                list->SetItemProgress(row, value);
        });
    m_cloneWatch.Start(
        std::move(lease), std::move(observer),
        [](nm::link::LinkLease& held, nm::firmware::ITransferObserver& reports, const std::atomic<bool>& stop) {
            return nm::firmware::WatchClone(held.Link(), held.Reply(), reports, nm::firmware::kCloneWatchStepMs,
                                            &stop);
        },
        [this, row](TransferEnd end) { OnCloneWatchEnded(end, row); });
}

void CRemote_configuration::OnCloneWatchEnded(TransferEnd end, int row)
{
    if (end == TransferEnd::Completed) {
        // A success fills the row's bar whatever the watch reported last.
        m_remoteList->SetItemProgress(row, 100);
        // When only one module was selected, the singular text is shown.
        ReportQueuedSuccess(m_selectedCount == 1 ? "The remote firmware update is completed successfully."
                                                 : "All firmware updates are completed successfully.",
                            "The remote firmware update is completed successfully. Please wait.");
        return;
    }
    // Any end other than Completed counts as a failure and resets the row's bar.
    ++m_queueFailures;
    m_staticMessage->setText(QString::fromLatin1(kRemoteFailedText));
    EnableActionButtons(true);
    m_remoteList->SetItemProgress(row, 0);
}
