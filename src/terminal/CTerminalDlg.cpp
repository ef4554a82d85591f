#include "terminal/CTerminalDlg.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include "link/ModuleSession.h"
#include "platform/DialogUnits.h"
#include "platform/Dialogs.h"
#include "terminal/CEditChar.h"
#include "terminal/TranscriptFile.h"

namespace {

bool IsEnterOrEscape(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape; }

bool IsKeySwallowedInEdit(int key)
{
    return key == Qt::Key_Escape || key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right
        || key == Qt::Key_Down;
}

// The bytes a key press types: Enter is CR and Backspace BS; keys that only
// move or delete type nothing; a character outside Latin-1 types '?'.
std::string TypedBytes(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return "\r";
    case Qt::Key_Backspace:
        return "\b";
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return {};
    default:
        break;
    }
    std::string bytes;
    for (const QChar c : event.text())
        bytes.push_back(c.unicode() < 0x100 ? static_cast<char>(c.unicode()) : '?');
    return bytes;
}

}  // namespace

CTerminalDlg::CTerminalDlg(nm::link::ModuleSession& session, QWidget* parent)
    : QWidget(parent), m_session(session), m_rxBuffer(CReceiveRing::RX_RING_SIZE)
{
    OnInitDialog();
}

CTerminalDlg::~CTerminalDlg()
{
    m_session.UnregisterTerminal(this);
    // The box is a child and goes after the screen it draws from.
    m_edit->SetScreen(nullptr);
}

void CTerminalDlg::OnInitDialog()
{
    const nm::platform::DialogUnits units(font());
    resize(units.X(264), units.Y(248));

    // Group boxes first, so that the controls drawn over them stay on top.
    m_groupView = new QGroupBox(QStringLiteral("View"), this);
    units.PlaceGroup(m_groupView, 0, 7, 79, 24);
    m_groupSettings = new QGroupBox(QStringLiteral("Settings"), this);
    units.PlaceGroup(m_groupSettings, 83, 7, 181, 24);

    // Our fonts run wider than the template's; a label grows to its text
    // rather than be clipped (there is room up to the next control).
    const auto placeLabelled = [&units](QWidget* control, int x, int y, int width, int height) {
        units.Place(control, x, y, width, height);
        if (control->sizeHint().width() > control->width())
            control->resize(control->sizeHint().width(), control->height());
    };
    m_radioAscii = new QRadioButton(QStringLiteral("ASCII"), this);
    placeLabelled(m_radioAscii, 7, 18, 26, 8);
    m_radioHexa = new QRadioButton(QStringLiteral("HEXA"), this);
    placeLabelled(m_radioHexa, 42, 18, 32, 8);
    m_checkLocalEcho = new QCheckBox(QStringLiteral("Local echo"), this);
    placeLabelled(m_checkLocalEcho, 90, 18, 48, 8);
    m_buttonExport = new QPushButton(QStringLiteral("Export to Text File"), this);
    placeLabelled(m_buttonExport, 142, 14, 65, 15);
    m_buttonClearScreen = new QPushButton(QStringLiteral("Clear Screen"), this);
    placeLabelled(m_buttonClearScreen, 212, 14, 50, 15);
    m_edit = new CEditChar(this);
    units.Place(m_edit, 0, 33, 264, 207);

    // Only the tab stops of the template take focus by tabbing.
    m_radioAscii->setFocusPolicy(Qt::ClickFocus);
    m_radioHexa->setFocusPolicy(Qt::ClickFocus);
    m_buttonExport->setAutoDefault(false);
    m_buttonClearScreen->setAutoDefault(false);
    m_radioAscii->setChecked(true);

    QFont terminalFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    terminalFont.setStyleHint(QFont::TypeWriter);
    terminalFont.setFixedPitch(true);
    terminalFont.setWeight(QFont::ExtraBold);
    terminalFont.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() : 9.0);
    m_edit->setFont(terminalFont);

    // A little longer than the box waits between two refreshes, so that
    // the box draws each take at once instead of a part of a frame later.
    m_hold.setSingleShot(true);
    m_hold.setInterval(CEditChar::kRefreshIntervalMs + 2);
    connect(&m_hold, &QTimer::timeout, this, &CTerminalDlg::EndHold);

    m_screen.SetView(m_edit);
    m_edit->SetScreen(&m_screen);
    m_bLocalEcho = 0;

    connect(m_radioHexa, &QRadioButton::clicked, this, &CTerminalDlg::OnBnClickedHexa);
    connect(m_radioAscii, &QRadioButton::clicked, this, &CTerminalDlg::OnBnClickedAscii);
    connect(m_buttonClearScreen, &QPushButton::clicked, this, &CTerminalDlg::OnBnClickedClearScreen);
    connect(m_edit, &CEditChar::maxText, this, &CTerminalDlg::OnBnClickedClearScreen);
    connect(m_checkLocalEcho, &QCheckBox::clicked, this, &CTerminalDlg::OnBnClickedLocalEcho);
    connect(m_buttonExport, &QPushButton::clicked, this, &CTerminalDlg::OnBnClickedExportToTextFile);

    for (QWidget* control : {static_cast<QWidget*>(m_radioAscii), static_cast<QWidget*>(m_radioHexa),
                             static_cast<QWidget*>(m_checkLocalEcho), static_cast<QWidget*>(m_buttonExport),
                             static_cast<QWidget*>(m_buttonClearScreen), static_cast<QWidget*>(m_edit)})
        control->installEventFilter(this);

    m_session.RegisterTerminal(this);
}

QWidget* CTerminalDlg::GetDlgItem(int id) const
{
    switch (id) {
    case IDC_LOCAL_ECHO: return m_checkLocalEcho;
    case IDC_ASCII: return m_radioAscii;
    case IDC_HEXA: return m_radioHexa;
    case IDC_TERMINAL_EDIT: return m_edit;
    case IDC_CLEAR_SCREEN: return m_buttonClearScreen;
    case IDC_EXPORT_TEXT: return m_buttonExport;
    default: return nullptr;
    }
}

void CTerminalDlg::PostSerialData()
{
    int notice = m_notice.load();
    for (;;) {
        if (notice == kIdle) {
            if (m_notice.compare_exchange_weak(notice, kQueued)) {
                QMetaObject::invokeMethod(this, &CTerminalDlg::OnSerialData, Qt::QueuedConnection);
                return;
            }
        } else if (notice == kHeld) {
            if (m_notice.compare_exchange_weak(notice, kHeldAndPosted))
                return;
        } else {
            return;
        }
    }
}

void CTerminalDlg::OnSerialData()
{
    // Set before the ring is read: bytes appended from here on are noticed
    // again, at the end of the hold at the latest.
    m_notice.store(kHeld);
    const int taken = m_session.TakeTerminalBytes(m_rxBuffer.data(), static_cast<int>(m_rxBuffer.size()));
    if (taken == 0) {
        // Nothing came: no hold, unless a notification arrived meanwhile.
        int held = kHeld;
        if (m_notice.compare_exchange_strong(held, kIdle))
            return;
    } else {
        m_nReceived += static_cast<std::uint64_t>(taken);
        m_screen.ShowReceived(m_rxBuffer.data(), static_cast<size_t>(taken));
        if (taken >= CReceiveRing::RX_RING_SIZE / 4) {
            // The page fell behind or the line is fast: no hold, so that the
            // ring does not fill while the page waits (a full ring keeps the
            // line waiting in the driver).
            m_hold.stop();
            if (m_notice.exchange(kIdle) == kHeldAndPosted)
                PostSerialData();
            return;
        }
    }
    if (!m_hold.isActive())
        m_hold.start();
}

void CTerminalDlg::EndHold()
{
    if (m_notice.exchange(kIdle) == kHeldAndPosted)
        OnSerialData();
}

void CTerminalDlg::OnBnClickedHexa() { m_screen.SelectHexa(); }

void CTerminalDlg::OnBnClickedAscii() { m_screen.SelectAscii(); }

void CTerminalDlg::OnBnClickedClearScreen()
{
    m_screen.Clear();
    m_edit->setFocus();
}

void CTerminalDlg::OnBnClickedLocalEcho() { m_bLocalEcho = m_bLocalEcho ? 0 : 1; }

void CTerminalDlg::OnBnClickedExportToTextFile()
{
    nm::platform::FileDialogRequest request;
    request.save = true;
    request.filter = "Text Files (*.txt)|*txt|All Files (*.*)|*";
    // The file written is named after the chosen one, not the same: the
    // question before replacing one is about the file written.
    request.confirmOverwrite = false;
    const auto chosen = nm::platform::Dialogs().ShowFileDialog(request);
    if (!chosen || chosen->empty())
        return;
    const std::string path = nm::terminal::TranscriptPath(*chosen);
    if (nm::terminal::TranscriptReplaces(path)) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (nm::platform::AfxMessageBox(name + " already exists.\nDo you want to replace it?",
                                        nm::platform::MsgButtons::YesNo, nm::platform::MsgIcon::Exclamation)
            != nm::platform::MsgAnswer::Yes)
            return;
    }
    std::string reason;
    if (!nm::terminal::WriteTranscript(path, m_screen.Text(), reason))
        nm::platform::AfxMessageBox("ERROR: Could not write the file \"" + path + "\": " + reason + ".");
}

bool CTerminalDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        return PreTranslateMessage(watched, static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed so that no shortcut of the window above acts on them; the
        // key press that follows is swallowed.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (IsEnterOrEscape(key) || (watched == m_edit && IsKeySwallowedInEdit(key))) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CTerminalDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape stop at the page instead of closing the dialog it sits in.
    if (IsEnterOrEscape(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CTerminalDlg::PreTranslateMessage(QObject* watched, QKeyEvent* event)
{
    if (watched != m_edit)
        return IsEnterOrEscape(event->key());
    if (IsKeySwallowedInEdit(event->key()))
        return true;
    const std::string typed = TypedBytes(*event);
    // What is typed is answered at the end: the caret goes there, as it does
    // for the echo.
    if (!typed.empty())
        m_edit->CaretToEnd();
    for (const char byte : typed)
        TypeCharacter(static_cast<unsigned char>(byte));
    return false;
}

void CTerminalDlg::TypeCharacter(unsigned char ch)
{
    if (m_bLocalEcho)
        m_screen.EchoTyped(ch);
    m_session.WriteTerminalByte(ch);
}
