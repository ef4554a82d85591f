#pragma once
#include <QWidget>

#include <string>
#include <vector>

#include "platform/KeyPreFilter.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

// The Configuration page: the settings of the local or a remote module.
class CConfigurationDlg : public QWidget, public nm::platform::IPreTranslateKeys {
    Q_OBJECT
public:
    explicit CConfigurationDlg(QWidget* parent = nullptr);
    ~CConfigurationDlg() override;

    // Mode 1 loads the named construct file and shows it; mode 0 clears the tree.
    void LoadSettings(int mode, const std::string& constructFile);
    // The page's controls that talk to a module, in the order they are switched.
    std::vector<QWidget*> DeviceControls() const;
    // Ends remote mode on the page when the port closes: remote texts, range,
    // the remote check box (without its handler) and the factory button's caption.
    void ResetRemoteState();

    // Swallows Enter and Escape; shared by the main dialog and the firmware windows.
    static bool PreTranslateMessage(QKeyEvent* event);
    bool PreTranslateKey(QKeyEvent* event) override { return PreTranslateMessage(event); }

    std::string m_strRemoteProduct;
    std::string m_strRemoteLongAddress;
    std::string m_strRemoteVersion;
    std::string m_strRangeLabel;
    std::string m_strRange;
    std::string m_strConstructFile;

    QPushButton* m_btnExport = nullptr;
    QPushButton* m_btnImport = nullptr;
    QPushButton* m_pFactoryButton = nullptr;
    QCheckBox* m_remoteCheck = nullptr;
    QLineEdit* m_editRemoteAddress = nullptr;
    QPushButton* m_btnBrowseAddress = nullptr;
};
