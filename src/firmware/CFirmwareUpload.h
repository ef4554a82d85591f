#pragma once
#include <QDialog>

#include <atomic>
#include <string>
#include <thread>

#include "firmware/FirmwareTransfer.h"
#include "platform/KeyPreFilter.h"

class CTavrixDlg;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Reloads the firmware of a local module that only its bootloader answers:
// the image is chosen, the bootloader menu is asked to receive, and a
// worker sends the image and runs the new firmware. The dialog does not end
// while its worker runs.
class CFirmwareUpload : public QDialog, public nm::platform::IPreTranslateKeys {
    Q_OBJECT
public:
    explicit CFirmwareUpload(CTavrixDlg* parent);
    ~CFirmwareUpload() override;

    bool PreTranslateKey(QKeyEvent* event) override;

    void OnBnClickedChooseFile();
    void OnBnClickedUpload();
    void OnBnClickedClose();

    bool IsTransferRunning() const { return m_bTransferRunning; }

    std::string m_strFirmwarePath;
    QLabel* m_staticMessage = nullptr;
    QProgressBar* m_progress = nullptr;
    nm::firmware::CrcTable m_crcTable{};

    QPushButton* m_btnChooseFile = nullptr;
    QPushButton* m_btnUpload = nullptr;
    QPushButton* m_btnClose = nullptr;
    QLineEdit* m_editPath = nullptr;

    // Limit of the wait for the module's end-of-upload text; the worker gets a copy.
    int m_endTextLimitMs = 30000;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void EnableButtons(bool enable);
    void OnUploadEnded(nm::firmware::TransferEnd end);

    CTavrixDlg& m_main;
    std::thread m_hTransferThread;
    bool m_bTransferRunning = false;
    std::atomic<bool> m_stopTransfer{false};
};
