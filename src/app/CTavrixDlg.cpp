/*
 * Runs the main window, which opens a serial link to a local module and shows the module's
 * identity. The dialog owns the module session. OnInitDialog builds the port setting boxes, the
 * identity labels, the tab control with its pages and a window menu, and the constructor then
 * hooks the session's lease listener. Open reads and checks the boxes, opens the link and runs a
 * bring-up sequence that can fall back to a bootloader probe and a firmware upload; it then
 * queries the identity and enables the device controls. Tab selection switches the visible page
 * and the echo command sent, and a held lease disables the link controls until it is returned.
 */
#include "app/CTavrixDlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QToolButton>

#include <cstdlib>

#include "app/CAboutDlg.h"
#include "app/CMainTap.h"
#include "app/SerialTables.h"
#include "config/CConfigurationDlg.h"
#include "config/ConstructFileName.h"
#include "firmware/CFirmwareUpload.h"
#include "firmware/CRemote_configuration.h"
#include "link/CComPortList.h"
#include "platform/Dialogs.h"
#include "platform/DialogUnits.h"
#include "platform/PlainLabel.h"
#include "platform/ProgramFolder.h"
#include "platform/Sleep.h"
#include "platform/WaitCursor.h"
#include "terminal/CTerminalDlg.h"
#include "webupdate/CWebUpdateDlg.h"

using nm::platform::AfxMessageBox;
using nm::platform::MsgAnswer;
using nm::platform::MsgButtons;
using nm::platform::SleepMs;

using nm::platform::MakePlainLabel;

namespace {

// The box is editable so a value can be typed in. NoInsert keeps typed text out of the item list.
QComboBox* MakeCombo(QWidget* parent, const char* id)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(id));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(10);
    return box;
}

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A tool button with a menu gets a second, smaller arrow in its corner from
// the style; the button's own arrow is the one to show.
class OneArrowButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // Clearing HasMenu stops the style from drawing its menu indicator, while the arrow set
    // through setArrowType is still drawn.
    void initStyleOption(QStyleOptionToolButton* option) const override
    {
        QToolButton::initStyleOption(option);
        option->features &= ~QStyleOptionToolButton::HasMenu;
    }
};

}  // namespace

CTavrixDlg::CTavrixDlg(QWidget* parent) : QDialog(parent)
{
    // Terminal notification starts off; OnNMClickTab switches it as tabs are clicked.
    m_session.SetNotifyTerminal(0);
    setObjectName(QStringLiteral("IDD_MAIN_DIALOG"));
    setWindowTitle(QStringLiteral("Nurani Manager"));
    setWindowIcon(QIcon(QStringLiteral(":/nurani-manager.png")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont dialogFont = font();
    dialogFont.setPointSize(9);
    setFont(dialogFont);
    nm::platform::InstallKeyPreFilter();
    // The controls must exist before the lease listener is set, because OnLinkLeaseChanged touches
    // the Open button and the pages.
    OnInitDialog();
    // Leases change hands on the GUI thread; should one be released
    // elsewhere, the controls still change here.
    m_session.SetLeaseListener(
        [this](bool held) { QMetaObject::invokeMethod(this, [this, held] { OnLinkLeaseChanged(held); }); });
}

CTavrixDlg::~CTavrixDlg()
{
    // The pages hold the session and may run a worker on it: they go while
    // it still exists, their workers stopped and joined and the lease back.
    m_session.SetLeaseListener(nullptr);
    // The listener is cleared first, so a lease returned while the pages are destroyed does not
    // reach controls that are already gone.
    delete m_tab;
    m_tab = nullptr;
    // The link is closed only after the pages are gone.
    m_session.CloseLink();
}

void CTavrixDlg::OnInitDialog()
{
    const nm::platform::DialogUnits du(font());
    // These dialog units follow the 9-point font set in the constructor.
    setFixedSize(du.X(284), du.Y(348));

    auto* serialGroup = new QGroupBox(QStringLiteral("Serial Port"), this);
    du.PlaceGroup(serialGroup, 7, 7, 270, 37);
    auto* deviceGroup = new QGroupBox(QStringLiteral("Device Infomation"), this);
    du.PlaceGroup(deviceGroup, 7, 46, 231, 35);

    // The dialog itself is passed as the firmware host of the Firmware Update page.
    m_tab = new CMainTap(m_session, *this, this);
    du.Place(m_tab, 7, 84, 270, 257);

    // Device paths run longer than the "COM12" the row was made for: the
    // other boxes are as narrow as their labels and items allow and the
    // serial line takes the rest of the row. Each box stands under its label.
    // A closed drop-down is one edit line high; the template's height is its open list.
    const int comboHeight = du.Y(13);
    struct ComboPlace {
        QComboBox** member;
        const char* id;
        const char* label;
        int x, width;
    };
    // x and width are in dialog units. Each label sits at y 17 and its box at y 27 below it; for
    // example, Serial line takes x 10 to 60 and Baud rate starts at 63.
    const ComboPlace combos[] = {{&m_comboSerialLine, "IDC_SERIAL_LINE", "Serial line", 10, 50},
                                 {&m_comboBaudRate, "IDC_BAUD_RATE", "Baud rate", 63, 37},
                                 {&m_comboDataBits, "IDC_DATA_BITS", "Data bits", 103, 27},
                                 {&m_comboParity, "IDC_PARITY", "Parity", 133, 29},
                                 {&m_comboStopBits, "IDC_STOP_BITS", "Stop bits", 165, 27},
                                 {&m_comboFlowControl, "IDC_FLOW_CONTROL", "Flow control", 195, 43}};
    for (const auto& c : combos) {
        QLabel* label = MakePlainLabel(this, QString::fromLatin1(c.label));
        du.Place(label, c.x, 17, c.width, 10);
        *c.member = MakeCombo(this, c.id);
        (*c.member)->setGeometry(du.X(c.x), du.Y(27), du.X(c.width), comboHeight);
        // Screen readers name a box after its label. A combo box's own
        // accessible name is its text on this platform (the label reaches
        // them as a relation), so its edit line carries the label's text.
        label->setBuddy(*c.member);
        (*c.member)->lineEdit()->setAccessibleName(label->text());
    }
    // A path longer still keeps its end in view once edited, shows whole in
    // the tool tip and in the list.
    m_comboSerialLine->view()->setMinimumWidth(du.X(90));
    // The tool tip follows the edit text, so a long device path can be read whole.
    connect(m_comboSerialLine, &QComboBox::editTextChanged, m_comboSerialLine, &QWidget::setToolTip);
    // When editing ends, the cursor moves to the end so that the tail of a long path stays
    // visible.
    connect(m_comboSerialLine->lineEdit(), &QLineEdit::editingFinished, m_comboSerialLine,
            [edit = m_comboSerialLine->lineEdit()] { edit->end(false); });
    // The drop-down lists are wider than their boxes so that longer items show in full.
    m_comboBaudRate->view()->setMinimumWidth(du.X(45));
    m_comboFlowControl->view()->setMinimumWidth(du.X(50));

    m_pOpenButton = new QPushButton(QStringLiteral("Open"), this);
    m_pOpenButton->setObjectName(QStringLiteral("IDC_OPEN"));
    du.Place(m_pOpenButton, 241, 24, 33, 16);

    du.Place(MakePlainLabel(this, QStringLiteral("EUI address :")), 109, 58, 46, 8);
    du.Place(MakePlainLabel(this, QStringLiteral("F/W Rev. :")), 12, 58, 35, 8);
    m_labelEuiAddress = MakePlainLabel(this, QString(), "IDC_EUI_ADDRESS");
    du.Place(m_labelEuiAddress, 155, 58, 78, 8);
    m_labelVersion = MakePlainLabel(this, QString(), "IDC_FW_VERSION");
    du.Place(m_labelVersion, 49, 58, 57, 8);
    m_btnReboot = new QPushButton(QStringLiteral("Reboot"), this);
    m_btnReboot->setObjectName(QStringLiteral("IDC_REBOOT"));
    m_btnReboot->setEnabled(false);
    du.Place(m_btnReboot, 241, 46, 33, 16);
    m_btnReload = new QPushButton(QStringLiteral("Reload"), this);
    m_btnReload->setObjectName(QStringLiteral("IDC_RELOAD"));
    m_btnReload->setEnabled(false);
    du.Place(m_btnReload, 241, 65, 33, 16);
    du.Place(MakePlainLabel(this, QStringLiteral("Node Name :")), 109, 70, 45, 8);
    m_labelNodeName = MakePlainLabel(this, QString(), "IDC_NODE_NAME");
    du.Place(m_labelNodeName, 155, 70, 79, 8);
    du.Place(MakePlainLabel(this, QStringLiteral("Product Name : ")), 12, 70, 51, 8);
    m_labelProductName = MakePlainLabel(this, QString(), "IDC_PRODUCT_NAME");
    du.Place(m_labelProductName, 65, 70, 40, 8);
    for (QLabel* label : {m_labelEuiAddress, m_labelVersion, m_labelNodeName, m_labelProductName})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The window menu: the window manager's own menu cannot be extended, so
    // the dialog offers it itself, from a button at the end of the tab row,
    // as a context menu, and with F10.
    m_windowMenu = new QMenu(this);
    m_windowMenu->setObjectName(QStringLiteral("WindowMenu"));
    m_windowMenu->addSeparator();
    m_windowMenu->addAction(QStringLiteral("Web update(&U)"), this, [this] { OnSysCommand(IDM_WEBUPDATE); });
    m_windowMenu->addSeparator();
    m_windowMenu->addAction(QStringLiteral("About Nurani Manager(&A)..."), this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    m_menuButton = new OneArrowButton(this);
    m_menuButton->setObjectName(QStringLiteral("WindowMenuButton"));
    m_menuButton->setArrowType(Qt::DownArrow);
    m_menuButton->setToolTip(QStringLiteral("Menu (F10)"));
    m_menuButton->setAccessibleName(QStringLiteral("Menu"));  // it shows only an arrow
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_windowMenu);
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    // F10 opens the menu at the button's bottom-left corner, mapped to screen coordinates.
    connect(menuKey, &QShortcut::activated, this,
            [this] { m_windowMenu->popup(mapToGlobal(m_menuButton->geometry().bottomLeft())); });

    // Serial line: the present ports by device path; a path can also be typed.
    CComPortList ports;
    ports.Refresh();
    for (int i = 0; i < ports.m_nCount; ++i) {
        const std::string& path = ports.m_entries[static_cast<size_t>(i)].m_strPortDescription;
        m_comboSerialLine->addItem(Q(path));
        // The port remembered in m_nPort is selected if it is among the present ports.
        if (path == m_nPort)
            m_comboSerialLine->setCurrentIndex(m_comboSerialLine->count() - 1);
    }
    // When no port is remembered or it is absent, the box is left empty rather than showing the
    // first port.
    if (m_nPort.empty() || m_comboSerialLine->currentText().toStdString() != m_nPort) {
        m_comboSerialLine->setCurrentIndex(-1);
        m_comboSerialLine->setEditText(QString());
    }
    // The entry counts 15, 3, 2, 2 and 3 are repeated in OpenPort, and both places must agree.
    FillSerialCombo(m_comboBaudRate, g_baudRateNames, g_baudRateValues, 15, static_cast<int>(m_nBaudRate));
    FillSerialCombo(m_comboParity, g_parityNames, g_parityValues, 3, m_nParity);
    FillSerialCombo(m_comboStopBits, g_stopBitsNames, g_stopBitsValues, 2, m_nStopBits);
    FillSerialCombo(m_comboDataBits, g_dataBitsNames, g_dataBitsValues, 2, m_nDataBits);
    FillSerialCombo(m_comboFlowControl, g_flowControlNames, g_flowControlValues, 3, m_nFlowControl);

    QTabBar* tabs = m_tab->TabBar();
    // Adding the first tab makes it current, which the row would report as a selection change.
    // While signals are blocked, building the row emits no selectionChanged.
    tabs->blockSignals(true);
    tabs->addTab(QStringLiteral("  Configuration  "));
    tabs->addTab(QStringLiteral("  Firmware Update  "));
    tabs->addTab(QStringLiteral("  Terminal  "));
    tabs->blockSignals(false);
    // CreatePages must come after the tabs exist, because LayoutPages measures the first tab.
    m_tab->CreatePages();
    const QRect row = tabs->geometry();
    const int menuSize = row.height() - 2;
    // The menu button is a square two pixels shorter than the tab row, inset one pixel from the
    // tab control's top and right edges. Example: a 24-pixel row gives a 22-pixel button at x =
    // tab.x + tab.width - 23.
    m_menuButton->setGeometry(m_tab->x() + m_tab->width() - menuSize - 1, m_tab->y() + 1, menuSize, menuSize);

    connect(m_pOpenButton, &QPushButton::clicked, this, &CTavrixDlg::OnBnClickedOpen);
    connect(m_btnReboot, &QPushButton::clicked, this, &CTavrixDlg::OnBnClickedReboot);
    connect(m_btnReload, &QPushButton::clicked, this, &CTavrixDlg::OnBnClickedReload);
    // A selection change switches the pages and the echo command, and a click switches terminal
    // notification.
    connect(m_tab, &CMainTap::selectionChanged, this, &CTavrixDlg::OnTcnSelchangeTab);
    connect(m_tab, &CMainTap::clicked, this, &CTavrixDlg::OnNMClickTab);
}

bool CTavrixDlg::PreTranslateKey(QKeyEvent* event)
{
    // Inside the terminal's text box the terminal page decides: Enter is a
    // character for the module there.
    QWidget* receiver = nm::platform::KeyReceiver();
    // isAncestorOf covers every widget inside the terminal page, not only its text box.
    if (receiver && m_tab->m_pTerminalPage->isAncestorOf(receiver))
        return false;
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// A right click anywhere in the dialog opens the same window menu at the pointer.
void CTavrixDlg::contextMenuEvent(QContextMenuEvent* event) { m_windowMenu->popup(event->globalPos()); }

void CTavrixDlg::OnSysCommand(int id)
{
    // The mask drops the low four bits, so ids that differ only in those bits are treated the
    // same.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    } else if ((id & 0xFFF0) == IDM_WEBUPDATE) {
        // Any answer other than Yes leaves without touching the program folder.
        if (nm::platform::MessageBoxWithCaption("Would you like to update this manager from web server?",
                                                "Web update", MsgButtons::YesNo, nm::platform::MsgIcon::Question)
            != MsgAnswer::Yes)
            return;
        std::string folder;
        GetProgramFolder(folder);
        CWebUpdateDlg webUpdate;
        // The download goes to the folder the program runs from.
        webUpdate.DownloadConfigs(folder);
    }
}

void CTavrixDlg::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open.
    if (OnClose())
        event->accept();
    else
        event->ignore();
}

bool CTavrixDlg::OnClose()
{
    // Closing is refused while another part holds the lease on the link.
    if (m_session.IsLeased()) {
        AfxMessageBox("A firmware update is running. Please wait until it ends.");
        return false;
    }
    if (m_session.m_bPortOpen == 1) {
        // ATE1 is sent before the link closes, as ClosePort also does.
        SendCommand("ATE1\r\n", 1);
        m_session.CloseLink();
    }
    return true;
}

// ---------------------------------------------------------------- commands

std::string CTavrixDlg::QueryCommand(const std::string& command, int timeoutSeconds)
{
    return m_session.QueryCommand(command, timeoutSeconds);
}

std::string CTavrixDlg::QueryRemoteCommand(const std::string& command, int timeoutSeconds, std::string address)
{
    return m_session.QueryRemoteCommand(command, timeoutSeconds, address);
}

bool CTavrixDlg::SendCommand(const std::string& command, int timeoutSeconds)
{
    return m_session.SendCommand(command, timeoutSeconds);
}

bool CTavrixDlg::SendRemoteCommand(const std::string& command, int timeoutSeconds, std::string address)
{
    return m_session.SendRemoteCommand(command, timeoutSeconds, address);
}

// ---------------------------------------------------------------- bring-up

bool CTavrixDlg::ReopenWithChosenSettings()
{
    // OpenLink takes the byte copies of parity, data bits and stop bits, which OpenPort sets
    // before its first call here.
    return m_session.OpenLink(m_nPort, m_nBaudRate, m_byParity, m_byDataBits, m_byStopBits, m_nFlowControl);
}

void CTavrixDlg::PublishChosenSettings()
{
    // This is also called when a box fails to parse. In that case the boxes read before the
    // failing one are already stored, and the remaining values are unchanged.
    m_session.m_chosenSettings = {m_nBaudRate, static_cast<uint8_t>(m_nParity), static_cast<uint8_t>(m_nDataBits),
                                  static_cast<uint8_t>(m_nStopBits), m_nFlowControl};
}

void CTavrixDlg::OnBnClickedOpen()
{
    nm::platform::CWaitCursor wait;
    // The same button both opens and closes the port, depending on the session's open flag.
    if (m_session.m_bPortOpen != 0)
        ClosePort();
    else
        OpenPort();
}

void CTavrixDlg::ClosePort()
{
    SendCommand("ATE1\r\n", 1);
    m_session.CloseLink();
    m_session.m_bPortOpen = 0;
    m_pOpenButton->setText(QStringLiteral("Open"));
    m_session.m_bRemoteMode = 0;
    // Loading with 0 and an empty name resets the Configuration page for a closed link.
    m_tab->m_pConfigPage->LoadSettings(0, "");
    EnableDeviceControls(0);
}

void CTavrixDlg::OpenPort()
{
    m_strSerialLine = m_comboSerialLine->currentText().toStdString();
    // The typed or chosen path is remembered for the next open and for later reopens.
    m_nPort = m_strSerialLine;
    struct Box {
        QComboBox* box;
        const char* const* names;
        const int* values;
        int count;
    };
    // The order here is baud, parity, stop bits, data bits, flow control. The switch below assigns
    // by this index, so the two must change together.
    const Box boxes[] = {{m_comboBaudRate, g_baudRateNames, g_baudRateValues, 15},
                         {m_comboParity, g_parityNames, g_parityValues, 3},
                         {m_comboStopBits, g_stopBitsNames, g_stopBitsValues, 2},
                         {m_comboDataBits, g_dataBitsNames, g_dataBitsValues, 2},
                         {m_comboFlowControl, g_flowControlNames, g_flowControlValues, 3}};
    int values[5] = {};
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        values[i] = GetSerialComboValue(boxes[i].box, boxes[i].names, boxes[i].values, boxes[i].count, &ok);
        // The first box that does not parse stops the whole open before the link is touched.
        if (!ok) {
            PublishChosenSettings();
            AfxMessageBox("Encountered an improper argument.", MsgButtons::Ok, nm::platform::MsgIcon::Error);
            return;
        }
        switch (i) {
        case 0: m_nBaudRate = static_cast<uint32_t>(values[i]); break;
        case 1: m_nParity = values[i]; break;
        case 2: m_nStopBits = values[i]; break;
        case 3: m_nDataBits = values[i]; break;
        case 4: m_nFlowControl = values[i]; break;
        }
    }
    m_byParity = static_cast<uint8_t>(m_nParity);
    m_byDataBits = static_cast<uint8_t>(m_nDataBits);
    m_byStopBits = static_cast<uint8_t>(m_nStopBits);
    PublishChosenSettings();

    // On failure the open flag stays 0 and the button keeps its text.
    if (!ReopenWithChosenSettings()) {
        AfxMessageBox("ERROR: Could not open serial port.");
        return;
    }
    m_session.m_bPortOpen = 1;
    // A bare line end is sent first, with a 100 ms pause, before the first command.
    m_session.Write("\r\n");
    SleepMs(100);
    SendCommand("ATE0\r\n", 1);
    // If ATR1 gets no reply within 3 seconds, the Hayes escape "+++" is sent, followed by ATE0 and
    // ATR1 again with 1 second. Only if that second try also fails is the bootloader probed.
    if (!SendCommand("ATR1\r\n", 3)) {
        SendCommand("+++", 2);
        SendCommand("ATE0\r\n", 1);
        if (SendCommand("ATR1\r\n", 1)) {
            SleepMs(1);
        } else {
            // -1 means no bootloader menu was seen, so the link is closed. 0 means the bootloader
            // answered, and after confirmation a modal upload runs and the link reopens at the
            // chosen settings. Any other result carries on with the checks below.
            switch (ProbeBootloader()) {
            case -1:
                AfxMessageBox("ERROR: The device does not respond.");
                m_session.CloseLink();
                m_session.m_bPortOpen = 0;
                return;
            case 0:
                if (AfxMessageBox("The local device's firmware was demaged. Do you want to reload?", MsgButtons::YesNo)
                    != MsgAnswer::Yes) {
                    m_session.CloseLink();
                    m_session.m_bPortOpen = 0;
                    return;
                }
                RunFirmwareUpload();
                m_session.CloseLink();
                SleepMs(100);
                if (!ReopenWithChosenSettings()) {
                    AfxMessageBox("ERROR: Could not open serial port.");
                    m_session.m_bPortOpen = 0;
                    return;
                }
                break;
            default:
                break;
            }
        }
    }
    // Whatever path led here, ATE0 with a 2-second timeout is the final check that the module
    // answers at this baud rate.
    SleepMs(200);
    m_session.Write("\r\n");
    SleepMs(200);
    if (!SendCommand("ATE0\r\n", 2)) {
        AfxMessageBox("ERROR: The local device does not respond. Please check baud rate.");
        m_session.CloseLink();
        m_session.m_bPortOpen = 0;
        return;
    }
    // Only a reply of exactly "4" marks the device sleepy; any other reply, empty included, clears
    // the flag.
    m_session.m_bSleepyDevice = QueryCommand("AT+NODETYPE\r\n", 1) == "4" ? 1 : 0;
    // The identity must come first, because the labels and the settings file name below are built
    // from the product name and version.
    QueryDeviceIdentity();
    EnableDeviceControls(1);
    m_pOpenButton->setText(QStringLiteral("Close"));
    UpdateIdentityLabels();
    m_tab->m_pConfigPage->LoadSettings(
        1, nm::config::BuildConstructFileName(m_session.m_strProductName, m_session.m_strVersion));
    // Called directly so the echo command matches the tab already selected, now that the port is
    // open.
    OnTcnSelchangeTab();
    const std::string flow = QueryCommand("AT+UF\r\n", 1);
    if (flow != "ERROR") {
        // Software flow maps to 1, hardware to 2 and anything else to 0. atoi returns 0 for a
        // non-numeric reply. Example: with hardware flow, reply "2" passes, while an empty reply
        // gives 0 and raises the warning.
        const int expected = m_nFlowControl == FLOW_SOFTWARE ? 1 : m_nFlowControl == FLOW_HARDWARE ? 2 : 0;
        if (std::atoi(flow.c_str()) != expected)
            AfxMessageBox("WARNING: Flow control setting differs from local device configuration.");
    }
}

// The probe runs at 115200 baud, reopening the link when the chosen rate differs. It sends a
// control byte and a line end, and waits up to 30 checks for the bootloader menu. It then sends
// "2", waits 3 seconds and polls the reply up to 30 times, 100 ms apart.
int CTavrixDlg::ProbeBootloader()
{
    m_session.ClearReply();
    if (m_nBaudRate != 115200) {
        m_session.CloseLink();
        SleepMs(100);
        m_session.OpenLink(m_nPort, 115200, m_byParity, m_byDataBits, m_byStopBits, m_nFlowControl);
        SleepMs(100);
    }
    m_session.Write("\x03");
    SleepMs(200);
    m_session.Write("\n");
    if (!m_session.WaitForBootloaderMenu(30)) {
        SleepMs(100);  // the 30th check has its pause as well
        return -1;
    }

    m_session.ClearReply();
    SleepMs(100);
    m_session.Write("2");
    SleepMs(3000);
    m_session.Write("\n");
    for (int poll = 1; poll <= 30; ++poll) {
        // "OK" is checked before "BL", so a reply holding both returns 1.
        if (m_session.TakeReplyAndFind("OK"))
            return 1;
        if (m_session.ReplyHolds("BL"))
            return 0;
        // When neither reply shows after the 30th poll, the link is reopened at the chosen
        // settings and the probe reports 1.
        if (poll == 30) {
            m_session.CloseLink();
            SleepMs(100);
            ReopenWithChosenSettings();
            SleepMs(100);
            return 1;
        }
        SleepMs(100);
    }
    return 1;
}

// Each of the four queries waits up to 1 second.
void CTavrixDlg::QueryDeviceIdentity()
{
    m_session.m_strProductName = QueryCommand("AT+PRODUCTNAME\r\n", 1);
    m_session.m_strLongAddress = QueryCommand("AT+LONGADDR\r\n", 1);
    m_session.m_strNodeName = QueryCommand("AT+NODENAME\r\n", 1);
    m_session.m_strVersion = QueryCommand("AT+VERSION\r\n", 1);
    CRemote_configuration* firmware = m_tab->m_pFirmwarePage;
    // For this one product name, the clone option is unchecked through its toggle and disabled.
    // Every other product gets it enabled.
    if (m_session.m_strProductName == "QM62L") {
        if (firmware->IsCloneChecked())
            firmware->ToggleCloneCheck();
        firmware->SetCloneEnabled(false);
    } else {
        firmware->SetCloneEnabled(true);
    }
}

void CTavrixDlg::EnableDeviceControls(int enable)
{
    // Only the value 1 enables the controls; any other value disables them.
    const bool on = enable == 1;
    m_btnReboot->setEnabled(on);
    m_btnReload->setEnabled(on);
    for (QWidget* control : m_tab->m_pConfigPage->DeviceControls())
        control->setEnabled(on);
    for (QWidget* control : m_tab->m_pFirmwarePage->DeviceControls())
        control->setEnabled(on);
    if (on)
        return;
    // Disabling also clears the identity strings and their labels, and resets the Configuration
    // page's remote state.
    m_session.m_strProductName.clear();
    m_session.m_strLongAddress.clear();
    m_session.m_strNodeName.clear();
    m_session.m_strVersion.clear();
    UpdateIdentityLabels();
    m_tab->m_pConfigPage->ResetRemoteState();
}

void CTavrixDlg::UpdateIdentityLabels()
{
    m_labelProductName->setText(Q(m_session.m_strProductName));
    m_labelEuiAddress->setText(Q(m_session.m_strLongAddress));
    m_labelNodeName->setText(Q(m_session.m_strNodeName));
    m_labelVersion->setText(Q(m_session.m_strVersion));
}

void CTavrixDlg::LocalFirmwareUpdated()
{
    // The identity is queried again after a local update, and the settings tree is rebuilt for the
    // product name and version the module now reports.
    QueryDeviceIdentity();
    UpdateIdentityLabels();
    CConfigurationDlg* config = m_tab->m_pConfigPage;
    config->ClearSettings();
    config->FillSettingTree();
    config->m_groupSetting->setTitle(QString());
    config->LoadSettings(
        1, nm::config::BuildConstructFileName(m_session.m_strProductName, m_session.m_strVersion));
}

void CTavrixDlg::RunFirmwareUpload()
{
    CFirmwareUpload upload(m_session, this);
    // exec blocks until the upload dialog closes.
    upload.exec();
}

void CTavrixDlg::OnLinkLeaseChanged(bool held)
{
    // While a lease is held, each listed control's enabled state is recorded and the control is
    // disabled. On release, the recorded states are restored and the record is cleared.
    if (held) {
        std::vector<QWidget*> controls = {m_pOpenButton, m_btnReboot, m_btnReload};
        for (QWidget* control : m_tab->m_pConfigPage->DeviceControls())
            controls.push_back(control);
        // The whole page, so that selecting a setting cannot start a read either.
        controls.push_back(m_tab->m_pConfigPage);
        // Its rule would hand the file buttons back.
        controls.push_back(m_tab->m_pFirmwarePage->m_chkClone);
        m_linkControlStates.clear();
        for (QWidget* control : controls) {
            m_linkControlStates.emplace_back(control, control->isEnabled());
            control->setEnabled(false);
        }
        return;
    }
    // Entries whose widget is null are skipped.
    for (auto& [control, enabled] : m_linkControlStates)
        if (control)
            control->setEnabled(enabled);
    m_linkControlStates.clear();
}

void CTavrixDlg::OnBnClickedReboot()
{
    // The device is woken first, and ATZ then gets 3 seconds to be acknowledged.
    m_session.WakeUpSleepyDevice();
    SendCommand("ATZ\r\n", 3);
}

void CTavrixDlg::OnBnClickedReload()
{
    OnBnClickedOpen();
    // Two toggles: an open port closes and opens again, rerunning the whole bring-up and identity
    // queries.
    OnBnClickedOpen();
}

// ---------------------------------------------------------------- tabs

void CTavrixDlg::OnTcnSelchangeTab()
{
    const int selection = m_tab->GetCurSel();
    // The index is -1 only when the row has no tabs.
    if (selection < 0)
        return;
    // Tab indexes map to pages: 0 is Configuration, 1 is Firmware Update and 2 is Terminal.
    QWidget* pages[] = {m_tab->m_pConfigPage, m_tab->m_pFirmwarePage, m_tab->m_pTerminalPage};
    for (int i = 0; i < 3; ++i)
        pages[i]->setVisible(i == selection);
    // The Terminal page gets ATE1 and every other page gets ATE0, each preceded by a line end.
    m_session.SendEchoCommand(selection == 2 ? "\r\nATE1\r\n" : "\r\nATE0\r\n");
}

void CTavrixDlg::OnNMClickTab()
{
    const int previous = m_nLastTab;
    m_nLastTab = m_tab->GetCurSel();
    // A click on the tab that was already current changes nothing.
    if (m_nLastTab == previous)
        return;
    // Configuration and Terminal turn terminal notification on, and Firmware Update turns it off.
    if (m_nLastTab == 0 || m_nLastTab == 2)
        m_session.SetNotifyTerminal(1);
    else if (m_nLastTab == 1)
        m_session.SetNotifyTerminal(0);
}
