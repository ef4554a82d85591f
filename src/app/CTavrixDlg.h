#pragma once
#include <QDialog>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "link/CSerialLink.h"
#include "link/CommandEngine.h"
#include "platform/KeyPreFilter.h"

class CMainTap;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The main dialog: port settings, bring-up of the local module, its
// identity, and the tab control with the pages. It owns the link and the
// state the pages share.
class CTavrixDlg : public QDialog, public nm::platform::IPreTranslateKeys {
    Q_OBJECT
public:
    explicit CTavrixDlg(QWidget* parent = nullptr);
    ~CTavrixDlg() override;

    // The application's main window, through which pages and workers reach
    // the shared state; null when none exists.
    static CTavrixDlg* MainWindow();

    // Command functions: one exchange with the local module, or with a
    // remote module through it.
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

    // While a firmware worker owns the link nothing else takes from the ring
    // or writes to the port: the controls that talk to the module are
    // disabled, the Terminal page takes no bytes and a tab change's echo
    // command waits for the release. GUI thread.
    void SetLinkOwnedByWorker(bool owned);
    bool IsLinkOwnedByWorker() const { return m_bLinkOwnedByWorker.load(); }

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
    std::atomic<int> m_bPortOpen{0};
    CSerialLink m_serial;
    QPushButton* m_pOpenButton = nullptr;
    // Guarded by m_serial.m_lock.
    std::string m_strReply;
    std::string m_strProductName;
    std::string m_strLongAddress;
    std::string m_strNodeName;
    std::string m_strVersion;
    std::string m_strFirmwareModel;
    int m_bRemoteMode = 0;
    int m_bSleepyDevice = 0;

    // Controls by identifier, for the handlers and for tests.
    QPushButton* m_btnReboot = nullptr;
    QPushButton* m_btnReload = nullptr;
    QLabel* m_labelProductName = nullptr;
    QLabel* m_labelEuiAddress = nullptr;
    QLabel* m_labelNodeName = nullptr;
    QLabel* m_labelVersion = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_windowMenu = nullptr;

    std::atomic<bool> m_bLinkOwnedByWorker{false};

    nm::link::CommandChannel Channel() { return {m_serial, m_strReply, m_bPortOpen}; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog();
    bool OnClose();
    void OpenPort();
    void ClosePort();
    bool ReopenWithChosenSettings();
    // Runs the firmware upload of a module that only its bootloader answers.
    void RunFirmwareUpload();
    // Takes the ring's text into the reply accumulator; true when it holds what.
    bool TakeReplyAndFind(const char* what);
    // Whether the reply accumulator holds what, without taking more.
    bool ReplyHolds(const char* what);
    void WriteText(const char* text);

    // The enabled states that SetLinkOwnedByWorker(true) overrode.
    std::vector<std::pair<QPointer<QWidget>, bool>> m_linkControlStates;
    bool m_bEchoDeferred = false;
};
