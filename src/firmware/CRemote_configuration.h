#pragma once
#include <QWidget>

#include <vector>

#include "platform/KeyPreFilter.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

// The Firmware Update page.
class CRemote_configuration : public QWidget, public nm::platform::IPreTranslateKeys {
    Q_OBJECT
public:
    explicit CRemote_configuration(QWidget* parent = nullptr);
    ~CRemote_configuration() override;

    // The five action buttons, in the order they are switched.
    std::vector<QWidget*> DeviceControls() const;
    // Inverts the clone check box; the file controls are enabled exactly when it ends up unchecked.
    void ToggleCloneCheck();
    bool IsCloneChecked() const;
    void SetCloneEnabled(bool enabled);

    bool PreTranslateKey(QKeyEvent* event) override;

    QPushButton* m_btnChooseFile = nullptr;
    QPushButton* m_btnDownloadFromWeb = nullptr;
    QPushButton* m_btnLocalUpdate = nullptr;
    QPushButton* m_btnSearch = nullptr;
    QPushButton* m_btnRemoteUpdate = nullptr;
    QCheckBox* m_chkClone = nullptr;
    QLineEdit* m_editFirmwarePath = nullptr;
};
