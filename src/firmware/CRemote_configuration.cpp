#include "firmware/CRemote_configuration.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "config/CConfigurationDlg.h"

CRemote_configuration::CRemote_configuration(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IDD_FIRMWARE_UPDATE"));
    auto make = [this](const char* caption, const char* id) {
        auto* button = new QPushButton(QString::fromLatin1(caption), this);
        button->setObjectName(QString::fromLatin1(id));
        button->setEnabled(false);
        return button;
    };
    m_btnChooseFile = make("Choose file in local PC", "IDC_CHOOSE_FILE");
    m_btnDownloadFromWeb = make("Download from web server", "IDC_DOWNLOAD_FROM_WEB");
    m_btnLocalUpdate = make("Update", "IDC_LOCAL_UPDATE");
    m_btnSearch = make("Search", "IDC_SEARCH");
    m_btnRemoteUpdate = make("Update", "IDC_REMOTE_UPDATE");
    m_chkClone = new QCheckBox(QStringLiteral("Clone local firmware"), this);
    m_chkClone->setObjectName(QStringLiteral("IDC_CLONE_LOCAL_FIRMWARE"));
    m_editFirmwarePath = new QLineEdit(this);
    m_editFirmwarePath->setObjectName(QStringLiteral("IDC_FIRMWARE_PATH"));
    m_editFirmwarePath->setReadOnly(true);
    nm::platform::InstallKeyPreFilter();
}

CRemote_configuration::~CRemote_configuration() = default;

std::vector<QWidget*> CRemote_configuration::DeviceControls() const
{
    return {m_btnChooseFile, m_btnDownloadFromWeb, m_btnLocalUpdate, m_btnSearch, m_btnRemoteUpdate};
}

void CRemote_configuration::ToggleCloneCheck()
{
    m_chkClone->setChecked(!m_chkClone->isChecked());
    const bool files = !m_chkClone->isChecked();
    m_btnChooseFile->setEnabled(files);
    m_btnDownloadFromWeb->setEnabled(files);
    m_editFirmwarePath->setEnabled(files);
}

bool CRemote_configuration::IsCloneChecked() const { return m_chkClone->isChecked(); }

void CRemote_configuration::SetCloneEnabled(bool enabled) { m_chkClone->setEnabled(enabled); }

bool CRemote_configuration::PreTranslateKey(QKeyEvent* event) { return CConfigurationDlg::PreTranslateMessage(event); }
