#include "config/CConfigurationDlg.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

CConfigurationDlg::CConfigurationDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IDD_CONFIGURATION"));
    m_btnExport = new QPushButton(QStringLiteral("Export"), this);
    m_btnExport->setObjectName(QStringLiteral("IDC_EXPORT"));
    m_btnImport = new QPushButton(QStringLiteral("Import"), this);
    m_btnImport->setObjectName(QStringLiteral("IDC_IMPORT"));
    m_pFactoryButton = new QPushButton(QStringLiteral("Restore to Factory Default"), this);
    m_pFactoryButton->setObjectName(QStringLiteral("IDC_FACTORY_DEFAULT"));
    m_remoteCheck = new QCheckBox(QStringLiteral("Remote Device Setting"), this);
    m_remoteCheck->setObjectName(QStringLiteral("IDC_REMOTE_DEVICE_SETTING"));
    m_editRemoteAddress = new QLineEdit(this);
    m_editRemoteAddress->setObjectName(QStringLiteral("IDC_REMOTE_ADDRESS"));
    m_btnBrowseAddress = new QPushButton(QStringLiteral("..."), this);
    m_btnBrowseAddress->setObjectName(QStringLiteral("IDC_BROWSE_ADDRESS"));
    for (QWidget* control : DeviceControls())
        control->setEnabled(false);
    nm::platform::InstallKeyPreFilter();
}

CConfigurationDlg::~CConfigurationDlg() = default;

void CConfigurationDlg::LoadSettings(int, const std::string& constructFile) { m_strConstructFile = constructFile; }

std::vector<QWidget*> CConfigurationDlg::DeviceControls() const
{
    return {m_btnExport, m_btnImport, m_pFactoryButton, m_remoteCheck, m_editRemoteAddress, m_btnBrowseAddress};
}

void CConfigurationDlg::ResetRemoteState()
{
    m_strRemoteProduct.clear();
    m_strRemoteLongAddress.clear();
    m_strRemoteVersion.clear();
    m_strRangeLabel.clear();
    m_strRange.clear();
    m_remoteCheck->blockSignals(true);
    m_remoteCheck->setChecked(false);
    m_remoteCheck->blockSignals(false);
    m_pFactoryButton->setText(QStringLiteral("Restore to Factory Default"));
}

bool CConfigurationDlg::PreTranslateMessage(QKeyEvent* event)
{
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}
