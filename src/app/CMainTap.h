#pragma once
#include <QWidget>

class CConfigurationDlg;
class CRemote_configuration;
class CTerminalDlg;
class CNetworkDlg;
class CGpioDlg;
class QTabBar;

namespace nm::firmware {
class IFirmwareHost;
}
namespace nm::link {
class ModuleSession;
}

// The tab control of the main dialog: a row of tabs over the five pages it
// owns. Only the first three pages have tabs; the other two stay hidden.
// The pages are built on the module session; the Firmware Update page also
// gets the host it reports a local update to.
class CMainTap : public QWidget {
    Q_OBJECT
public:
    CMainTap(nm::link::ModuleSession& session, nm::firmware::IFirmwareHost& firmwareHost, QWidget* parent = nullptr);
    ~CMainTap() override;

    void CreatePages();
    void LayoutPages();
    int GetCurSel() const;
    void SetCurSel(int index);
    QTabBar* TabBar() const { return m_tabBar; }
    // The rectangle the pages occupy, in this widget's coordinates.
    QRect PageRect() const;

    CConfigurationDlg* m_pConfigPage = nullptr;
    CRemote_configuration* m_pFirmwarePage = nullptr;
    CTerminalDlg* m_pTerminalPage = nullptr;
    CNetworkDlg* m_pNetworkPage = nullptr;
    CGpioDlg* m_pGpioPage = nullptr;

signals:
    void selectionChanged();  // the selection changed, by mouse or keyboard
    void clicked();           // a mouse click on the tab row ended

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTabBar* m_tabBar;
    QRect m_pageRect;
};
