#pragma once
#include <QWidget>

#include <string>
#include <vector>

#include "config/CSettingEntry.h"
#include "platform/KeyPreFilter.h"

namespace nm::link {
class ModuleSession;
}

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The Configuration page: the settings of the local or a remote module,
// reached through the module session it is given.
class CConfigurationDlg : public QWidget, public nm::platform::IPreTranslateKeys {
    Q_OBJECT
public:
    explicit CConfigurationDlg(nm::link::ModuleSession& session, QWidget* parent = nullptr);
    ~CConfigurationDlg() override;

    // Mode 1 loads the named construct file and shows it; mode 0 clears the tree.
    void LoadSettings(int mode, const std::string& constructFile);
    // Empties the category table, the tree and the group caption, and
    // forgets the selected setting.
    void ClearSettings();
    // Groups the stored records into runs of one category.
    int BuildCategoryTable();
    // Adds the category table to the tree, collapsed and unselected.
    void FillSettingTree();
    // Reads the named construct file (or the folder's best other one) into
    // the settings table: 1 when a file was read, -1 when none could be.
    int ReadConstructFile(const std::string& constructFile);

    // The page's controls that talk to a module, in the order they are switched.
    std::vector<QWidget*> DeviceControls() const;
    // Ends remote mode when the port closes: the session's flag, the remote
    // texts, range, the remote check box (without its handler) and the
    // factory button's caption.
    void ResetRemoteState();
    // Shows the page's texts in their controls.
    void UpdateData();

    // The folder construct files are read from; empty means the program folder.
    void SetConstructFolder(const std::string& folder) { m_strConstructFolder = folder; }

    // Handlers.
    void OnTvnSelchangedSettingTree(QTreeWidgetItem* item);
    void OnBnClickedSave();
    void OnBnClickedFactoryDefault();
    // The remote check box was clicked (its state already toggled): switch
    // to the module at the typed address, or back to the local module.
    void OnBnClickedRemoteDeviceSetting();
    // "...": picks the address from a network scan.
    void OnBnClickedBrowseAddress();
    void OnBnClickedExport();
    void OnBnClickedImport();

    // Swallows Enter and Escape (nm::platform::SwallowEnterAndEscape).
    static bool PreTranslateMessage(QKeyEvent* event);
    bool PreTranslateKey(QKeyEvent* event) override { return PreTranslateMessage(event); }

    // The tree's only item when no construct file could be read.
    static constexpr const char* kReadFailItem = "CONSTRUCT FILE READ FAIL";

    // One run of consecutive records of one category: what a root item of
    // the tree and its children show.
    struct CategoryRow {
        std::string category;
        std::vector<int> records;
    };

    std::vector<CSettingEntry> m_settings;
    int m_nSettingCount = 0;
    int m_nCategoryCount = 0;
    std::vector<CategoryRow> m_categoryTable;
    int m_nSelected = -1;  // the record Save writes; -1 when none

    std::string m_strSelectedItem;
    std::string m_strDescription;
    std::string m_strRemoteProduct;
    std::string m_strRemoteLongAddress;
    std::string m_strRemoteVersion;
    std::string m_strRangeLabel;
    std::string m_strRange;
    std::string m_strConstructFile;
    std::string m_strRemoteAddress;

    QTreeWidget* m_settingTree = nullptr;
    QGroupBox* m_groupSetting = nullptr;
    QLineEdit* m_editValue = nullptr;
    QPushButton* m_btnSave = nullptr;
    QComboBox* m_valueCombo = nullptr;
    QLabel* m_labelDescription = nullptr;
    QLabel* m_labelRange = nullptr;
    QLabel* m_labelRangeLabel = nullptr;
    QLabel* m_labelRemoteProduct = nullptr;
    QLabel* m_labelRemoteEui = nullptr;
    QLabel* m_labelRemoteVersion = nullptr;

    QPushButton* m_btnExport = nullptr;
    QPushButton* m_btnImport = nullptr;
    QPushButton* m_pFactoryButton = nullptr;
    QCheckBox* m_remoteCheck = nullptr;
    QLineEdit* m_editRemoteAddress = nullptr;
    QPushButton* m_btnBrowseAddress = nullptr;

private:
    void OnInitDialog();
    // Reads record i from the module into the value controls; false when the
    // port is closed and the read stops without showing anything.
    bool ReadSetting(int i, const std::string& text);
    // Wakes a sleepy module and reads a setting, from the remote module in
    // remote mode; "ERROR" when the command may not be sent.
    std::string QuerySetting(const std::string& command);
    void DisableValueControls();
    void SwitchToRemoteModule();
    void ReturnToLocalModule();
    // The address box's text as bytes: a scanned address keeps the module's
    // own bytes as long as the box shows it unchanged.
    std::string RemoteAddressText() const;

    nm::link::ModuleSession& m_session;
    std::string m_strConstructFolder;
    std::string m_strPickedAddress;  // the address the Scan dialog handed back last
};
