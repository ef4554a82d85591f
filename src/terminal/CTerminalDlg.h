#pragma once
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "link/CSerialLink.h"
#include "terminal/TerminalScreen.h"

namespace nm::link {
class ModuleSession;
}

class CEditChar;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;

// The Terminal page: shows what the module sends as text or hexadecimal and
// sends every character typed into its text box as one byte. It takes
// received bytes from the tail of the receive ring when the reader thread
// notifies it. While a worker holds the link, the session neither gives it
// bytes nor sends its typed ones (local echo still shows).
class CTerminalDlg : public QWidget, public ISerialDataWindow {
    Q_OBJECT
public:
    enum : int { IDD = 130 };
    enum : int {
        IDC_LOCAL_ECHO = 1016,
        IDC_ASCII = 1018,
        IDC_HEXA = 1019,
        IDC_TERMINAL_EDIT = 1020,
        IDC_CLEAR_SCREEN = 1041,
        IDC_EXPORT_TEXT = 1053,
    };

    // Registers the page as the reader thread's notification target; the
    // destructor unregisters it before anything of the page goes.
    explicit CTerminalDlg(nm::link::ModuleSession& session, QWidget* parent = nullptr);
    ~CTerminalDlg() override;

    // Reader thread: queues one OnSerialData on the GUI thread. While one is
    // queued and not yet started, further notifications add nothing, as it
    // will take everything held by then. Once one has run, the notifications
    // of the next frame are answered together at the frame's end: a module
    // that talks steadily wakes the page once a frame, not once a batch.
    // After a large take there is no such wait.
    void PostSerialData() override;

    // The control with a template id, or nullptr.
    QWidget* GetDlgItem(int id) const;

    int DisplayMode() const { return m_screen.DisplayMode(); }
    int HexColumn() const { return m_screen.HexColumn(); }
    int LocalEcho() const { return m_bLocalEcho; }
    // The display's text as an export writes it: one byte a character, CR LF line breaks.
    const std::string& Text() const { return m_screen.Text(); }
    // Bytes taken from the receive ring since construction.
    std::uint64_t ReceivedCount() const { return m_nReceived; }

    // Takes every byte the ring holds and shows it.
    void OnSerialData();
    void OnBnClickedHexa();
    void OnBnClickedAscii();
    void OnBnClickedClearScreen();
    void OnBnClickedLocalEcho();
    void OnBnClickedExportToTextFile();

    CEditChar* m_edit = nullptr;
    QRadioButton* m_radioAscii = nullptr;
    QRadioButton* m_radioHexa = nullptr;
    QCheckBox* m_checkLocalEcho = nullptr;
    QPushButton* m_buttonExport = nullptr;
    QPushButton* m_buttonClearScreen = nullptr;
    QGroupBox* m_groupView = nullptr;
    QGroupBox* m_groupSettings = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    // Key handling for the page's controls before they see the key; true
    // when the key is used up.
    bool PreTranslateMessage(QObject* watched, QKeyEvent* event);
    void TypeCharacter(unsigned char ch);
    // The frame after a notification is over: answers the notifications that came in it.
    void EndHold();

    // Where the page stands with the reader's notifications.
    enum Notice : int {
        kIdle,           // the next one queues OnSerialData
        kQueued,         // OnSerialData is queued
        kHeld,           // within the frame after a notification: the next one waits for EndHold
        kHeldAndPosted,  // and one came
    };

    nm::link::ModuleSession& m_session;
    nm::terminal::TerminalScreen m_screen;
    int m_bLocalEcho = 0;
    std::atomic<int> m_notice{kIdle};
    QTimer m_hold;
    std::uint64_t m_nReceived = 0;
    std::vector<unsigned char> m_rxBuffer;
};
