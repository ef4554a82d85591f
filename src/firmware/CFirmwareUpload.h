#pragma once
#include <QDialog>

#include <string>

#include "firmware/FirmwareTransfer.h"
#include "firmware/TransferRunner.h"
#include "platform/KeyPreFilter.h"

namespace nm::link {
class ModuleSession;
}

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Reloads the firmware of a local module that only its bootloader answers:
// the image is chosen, the bootloader menu is asked to receive, and a
// worker sends the image and runs the new firmware. The menu exchange and
// the worker hold the link's lease. The dialog does not end while its
// worker runs.
class CFirmwareUpload : public QDialog, public nm::platform::IPreTranslateKeys {
    Q_OBJECT
public:
    CFirmwareUpload(nm::link::ModuleSession& session, QWidget* parent);
    ~CFirmwareUpload() override;

    bool PreTranslateKey(QKeyEvent* event) override;

    void OnBnClickedChooseFile();
    void OnBnClickedUpload();
    void OnBnClickedClose();

    bool IsTransferRunning() const { return m_upload.IsRunning(); }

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

    nm::link::ModuleSession& m_session;
    // Goes with the members, before the child controls it reports to: a
    // worker still running is stopped and joined then.
    nm::firmware::TransferRunner m_upload;
};
