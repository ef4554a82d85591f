#pragma once
#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "firmware/IFirmwareHost.h"
#include "link/LineSettings.h"
#include "link/ModuleSession.h"
#include "platform/KeyPreFilter.h"

class CMainTap;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The main dialog: port settings, bring-up of the local module, its
// identity, and the tab control with the pages. It owns the module session
// (the link and the state the pages share) and hands it to the pages.
class CTavrixDlg : public QDialog, public nm::platform::IPreTranslateKeys, public nm::firmware::IFirmwareHost {
    Q_OBJECT
public:
    explicit CTavrixDlg(QWidget* parent = nullptr);
    ~CTavrixDlg() override;

    // Command functions: one exchange with the local module, or with a
    // remote module through it (the session's).
    std::string QueryCommand(const std::string& command, int timeoutSeconds);
    std::string QueryRemoteCommand(const std::string& command, int timeoutSeconds, std::string address);
    bool SendCommand(const std::string& command, int timeoutSeconds);
    bool SendRemoteCommand(const std::string& command, int timeoutSeconds, std::string address);

    // Bring-up
    void OnBnClickedOpen();
    int ProbeBootloader();
    void QueryDeviceIdentity();
    void EnableDeviceControls(int enable);
    void OnBnClickedReboot();
    void OnBnClickedReload();
    // Tabs
    void OnTcnSelchangeTab();
    void OnNMClickTab();
    // The window menu's entries (0x10 About, 0x20 Web update).
    void OnSysCommand(int id);
    // Writes the identity strings into their labels.
    void UpdateIdentityLabels();

    bool PreTranslateKey(QKeyEvent* event) override;

    // After a local firmware update: the identity again, shown, and the
    // settings of the new version.
    void LocalFirmwareUpdated() override;

    static constexpr int IDM_ABOUTBOX = 0x10;
    static constexpr int IDM_WEBUPDATE = 0x20;

    CMainTap* m_tab = nullptr;
    int m_nLastTab = 0;
    QComboBox* m_comboSerialLine = nullptr;
    QComboBox* m_comboBaudRate = nullptr;
    QComboBox* m_comboParity = nullptr;
    QComboBox* m_comboStopBits = nullptr;
    QComboBox* m_comboDataBits = nullptr;
    QComboBox* m_comboFlowControl = nullptr;

    // The device path of the port, as typed or picked in the serial-line box.
    // The first USB serial adapter is the usual place of a module.
    std::string m_nPort = "/dev/ttyUSB0";
    uint32_t m_nBaudRate = 9600;
    int m_nParity = 0;
    int m_nStopBits = 0;
    int m_nDataBits = 8;
    int m_nFlowControl = FLOW_NONE;
    uint8_t m_byParity = 0;
    uint8_t m_byDataBits = 8;
    uint8_t m_byStopBits = 0;
    std::string m_strSerialLine;
    // The link, the port-open flag, the reply accumulator, the identity and
    // the flags the pages consult.
    nm::link::ModuleSession m_session;
    QPushButton* m_pOpenButton = nullptr;

    // Controls by identifier, for the handlers and for tests.
    QPushButton* m_btnReboot = nullptr;
    QPushButton* m_btnReload = nullptr;
    QLabel* m_labelProductName = nullptr;
    QLabel* m_labelEuiAddress = nullptr;
    QLabel* m_labelNodeName = nullptr;
    QLabel* m_labelVersion = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_windowMenu = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog();
    bool OnClose();
    void OpenPort();
    void ClosePort();
    bool ReopenWithChosenSettings();
    // The settings read from the boxes, for the pages that check them.
    void PublishChosenSettings();
    // Runs the firmware upload of a module that only its bootloader answers.
    void RunFirmwareUpload();
    // While a worker holds the link, the controls that would talk to the
    // module are disabled; the session refuses them anyway.
    void OnLinkLeaseChanged(bool held);

    // The enabled states that a held lease overrode.
    std::vector<std::pair<QPointer<QWidget>, bool>> m_linkControlStates;
};
