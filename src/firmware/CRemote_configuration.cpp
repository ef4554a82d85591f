#include "firmware/CRemote_configuration.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

#include "firmware/CRemoteListCtrl.h"
#include "firmware/FirmwareImage.h"
#include "firmware/QueuedTransferObserver.h"
#include "firmware/WebFirmwareDownload.h"
#include "link/LineSettings.h"
#include "link/ModuleSession.h"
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

constexpr const char* kFirmwareFilter = "ebl Files(*.ebl)|*.ebl|All Files(*.*)|*.*|";

}  // namespace

CRemote_configuration::CRemote_configuration(nm::link::ModuleSession& session, nm::firmware::IFirmwareHost& host,
                                             QWidget* parent)
    : QWidget(parent), m_session(session), m_host(host)
{
    setObjectName(QStringLiteral("IDD_FIRMWARE_UPDATE"));
    OnInitDialog();
    nm::platform::InstallKeyPreFilter();
}

CRemote_configuration::~CRemote_configuration() = default;

void CRemote_configuration::OnInitDialog()
{
    const nm::platform::DialogUnits du(font());
    auto* messageGroup = new QGroupBox(QStringLiteral("Message"), this);
    du.Place(messageGroup, 0, 3, 264, 30);
    auto* fileGroup = new QGroupBox(QStringLiteral("Firmware File"), this);
    du.Place(fileGroup, 0, 36, 264, 43);
    auto* localGroup = new QGroupBox(QStringLiteral("Local Device Update"), this);
    du.Place(localGroup, 0, 82, 264, 26);
    auto* remoteGroup = new QGroupBox(QStringLiteral("Remote Device Update"), this);
    du.Place(remoteGroup, 0, 111, 264, 129);

    m_staticMessage = MakePlainLabel(this, "");
    m_staticMessage->setObjectName(QStringLiteral("IDC_UPDATE_MESSAGE"));
    du.Place(m_staticMessage, 14, 15, 237, 12);
    du.Place(MakePlainLabel(this, "File location:"), 6, 48, 43, 10);
    m_editFirmwarePath = new QLineEdit(this);
    m_editFirmwarePath->setObjectName(QStringLiteral("IDC_FIRMWARE_PATH"));
    du.Place(m_editFirmwarePath, 54, 47, 207, 12);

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
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    du.Place(m_progress, 3, 95, 197, 6);
    m_btnLocalUpdate = make("Update", "IDC_LOCAL_UPDATE", 204, 90, 57, 15);

    m_remoteList = new CRemoteListCtrl(this);
    m_remoteList->setObjectName(QStringLiteral("IDC_REMOTE_LIST"));
    m_remoteList->SetUpColumns();
    du.Place(m_remoteList, 4, 124, 257, 96);
    m_btnSearch = make("Search", "IDC_SEARCH", 3, 222, 57, 15);
    m_chkClone = new QCheckBox(QStringLiteral("Clone local firmware"), this);
    m_chkClone->setObjectName(QStringLiteral("IDC_CLONE_LOCAL_FIRMWARE"));
    du.Place(m_chkClone, 93, 223, 78, 12);
    m_btnRemoteUpdate = make("Update", "IDC_REMOTE_UPDATE", 204, 222, 57, 15);

    connect(m_btnChooseFile, &QPushButton::clicked, this, &CRemote_configuration::OnBnClickedChooseFile);
    connect(m_btnDownloadFromWeb, &QPushButton::clicked, this, &CRemote_configuration::OnBnClickedDownloadFromWeb);
    connect(m_btnLocalUpdate, &QPushButton::clicked, this, &CRemote_configuration::OnBnClickedLocalUpdate);
    connect(m_chkClone, &QCheckBox::clicked, this, &CRemote_configuration::OnBnClickedCloneLocalFirmware);
}

std::vector<QWidget*> CRemote_configuration::DeviceControls() const
{
    return {m_btnChooseFile, m_btnDownloadFromWeb, m_btnLocalUpdate, m_btnSearch, m_btnRemoteUpdate};
}

void CRemote_configuration::EnableActionButtons(bool enable)
{
    for (QWidget* button : DeviceControls())
        button->setEnabled(enable);
}

void CRemote_configuration::ToggleCloneCheck()
{
    m_chkClone->setChecked(!m_chkClone->isChecked());
    OnBnClickedCloneLocalFirmware();
}

void CRemote_configuration::OnBnClickedCloneLocalFirmware()
{
    const bool files = !m_chkClone->isChecked();
    m_btnChooseFile->setEnabled(files);
    m_btnDownloadFromWeb->setEnabled(files);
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
        addresses.push_back(cell ? cell->text().toStdString() : std::string());
    }
    nm::firmware::WebFirmwareLookup lookup;
    // Each lookup on a dialog of its own; the download never takes the link.
    lookup.offer = [](const std::string& product, const std::string& version) {
        CWebUpdateDlg webUpdate;
        return webUpdate.CheckFirmwareUpdate(product, version);
    };
    lookup.takePath = [this](const std::string& path) {
        m_strFirmwarePath = path;
        m_editFirmwarePath->setText(QString::fromStdString(m_strFirmwarePath));
    };
    nm::firmware::DownloadFirmwareFromWeb(m_session, m_session.m_bRemoteMode.load() == 1, addresses, lookup);
}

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
    if (chosen.baudRate != 115200 || chosen.flowControl != FLOW_NONE) {
        AfxMessageBox("ERROR: Please change the baudrate to 115200 and flow control to 'none'.");
        return;
    }
    if (CheckFirmwareFile() == 0) {
        AfxMessageBox("ERROR: The firmware file is invalid.");
        return;
    }
    if (m_session.m_strProductName != m_session.m_strFirmwareModel) {
        AfxMessageBox("ERROR: The firmware file does not match with current device.");
        return;
    }
    m_progress->setValue(0);
    m_updateMode = 1;
    StartUpdate(1, 0, std::string());
}

int CRemote_configuration::StartUpdate(int mode, int clone, const std::string& address)
{
    nm::platform::CWaitCursor wait;
    if (!m_chkClone->isChecked() && m_strFirmwarePath.empty()) {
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
    if (clone != 1)
        nm::firmware::BuildCrcTable(m_crcTable);
    EnableActionButtons(false);
    m_staticMessage->setText(QStringLiteral("Preparing for firmware update..."));

    if (clone != 1) {
        lease.Write("\n");
        SleepMs(100);
    }
    SleepMs(2000);

    if (mode == 1) {
        lease.WakeUpSleepyDevice();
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
        StartTransferThread(std::move(lease), 1, 0);
        return 0;
    }

    SleepMs(5000);
    const std::string command = (clone != 0 ? "AT+BOOTLOAD=2," : "AT+BOOTLOAD=1,") + address + "\r\n";
    if (lease.QueryCommand(command, 20) != "START") {
        AfxMessageBox("ERROR: The remote device does not respond.");
        EnableActionButtons(true);
        m_staticMessage->setText(QStringLiteral("Could not update remote device firmware."));
        return 0;
    }
    if (clone == 0) {
        SleepMs(2000);
        StartTransferThread(std::move(lease), m_updateMode, m_currentRow);
    }
    // The clone watch is started here once the remote queue is built.
    return 0;
}

void CRemote_configuration::StartTransferThread(nm::link::LinkLease lease, int updateMode, int row)
{
    nm::firmware::TransferJob job;
    job.imagePath = m_strFirmwarePath;
    job.crcTable = m_crcTable;
    job.answerPolls = updateMode == 1 ? nm::firmware::kLocalAnswerPolls : nm::firmware::kRemoteAnswerPolls;
    job.after = updateMode == 1 ? nm::firmware::AfterUpload::RunAndAwaitOk : nm::firmware::AfterUpload::Nothing;
    job.preparingText = nm::firmware::kPreparingPage;
    job.endTextLimitMs = m_endTextLimitMs;
    job.runOkLimitMs = m_runOkLimitMs;

    std::function<void(int)> progress;
    if (updateMode == 1) {
        progress = [bar = QPointer<QProgressBar>(m_progress)](int value) {
            if (bar)
                bar->setValue(value);
        };
    } else {
        progress = [list = QPointer<CRemoteListCtrl>(m_remoteList), row](int value) {
            if (list)
                list->SetItemProgress(row, value);
        };
    }
    auto observer = std::make_shared<QueuedTransferObserver>(m_staticMessage, std::move(progress));
    m_transfer.StartTransfer(std::move(lease), std::move(job), std::move(observer),
                             [this, updateMode, row](TransferEnd end) { OnTransferEnded(end, updateMode, row); });
}

void CRemote_configuration::OnTransferEnded(TransferEnd end, int updateMode, int row)
{
    switch (end) {
    case TransferEnd::Completed:
        if (updateMode == 1) {
            m_host.LocalFirmwareUpdated();
            EnableActionButtons(true);
            m_staticMessage->setText(QStringLiteral("Completed successfully."));
        } else if (m_startedCount >= m_selectedCount) {
            EnableActionButtons(true);
            m_staticMessage->setText(QStringLiteral("All remote firmware updates are completed successfully."));
        } else {
            m_staticMessage->setText(QStringLiteral("Remote firmware update is completed successfully. Please wait."));
        }
        return;
    case TransferEnd::OpenFailed:
        AfxMessageBox("ERROR: Could not open the firmware file.");
        m_staticMessage->setText(QStringLiteral("Firmware update error."));
        EnableActionButtons(true);
        return;
    case TransferEnd::NoStart:
    case TransferEnd::TransmitError:
    case TransferEnd::Stopped:
        m_staticMessage->setText(QStringLiteral("Transmit error."));
        EnableActionButtons(true);
        if (updateMode == 0)
            m_remoteList->SetItemProgress(row, 0);
        return;
    }
}
