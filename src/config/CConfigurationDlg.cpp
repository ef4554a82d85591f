/*
 * Shows a module's settings as a tree built from a construct file and reads or writes them one at
 * a time. LoadSettings reads the file into m_settings, BuildCategoryTable groups consecutive
 * records into m_categoryTable, and FillSettingTree adds one root per row, with every item holding
 * a record index. Selecting an item reads that record's current value from the module through
 * QuerySetting, and Save sends the edited value back. The remote check box moves the target to a
 * remote module; its identity names another construct file, and the session's remote flag must be
 * set before that file is read.
 */
#include "config/CConfigurationDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

#include "config/ConfigurationExport.h"
#include "config/ConfigurationFile.h"
#include "config/ConfigurationImport.h"
#include "config/ConstructFileName.h"
#include "config/ConstructFileReader.h"
#include "config/FillComboBox.h"
#include "config/RemoteIdentity.h"
#include "config/SettingValues.h"
#include "config/TreeIcons.h"
#include "firmware/CScanDlg.h"
#include "link/ModuleSession.h"
#include "link/RemoteAddress.h"
#include "platform/DialogUnits.h"
#include "platform/PlainLabel.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "webupdate/CWebUpdateDlg.h"

using nm::platform::AfxMessageBox;

using nm::platform::MakePlainLabel;

namespace {

constexpr const char* kNoResponse =
    "ERROR: The device does not respond. \r\nPlease make sure that the device is conncted correctly and turned on.";
constexpr const char* kSaveFailed = "ERROR: Could not save the configuration paramater.";
constexpr const char* kNoValueSelected = "ERROR: No value is selected. Please choose a value from the list.";
constexpr const char* kFactoryFailed = "ERROR: Could not restore this device to factory default.";
constexpr const char* kRestartFailed = "ERROR: Could not restart the device.";
constexpr const char* kRemoteNoResponse = "ERROR: The remote device does not respond.";
constexpr const char* kFactoryCaption = "Restore to Factory Default";
constexpr const char* kRebootCaption = "Reboot";
constexpr const char* kMissingQuestion =
    "WARNING: Could not recognize the firmware version.\r\nMaybe this manager is out of date. Would you like to "
    "update this manager?";
constexpr const char* kNoConstructFile =
    "ERROR: Could not recognize the firmware version.\r\nPlease uninstall this manager and intall the latest manager.";

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A text set into a line edit leaves the cursor at its end, so a value too
// long for the box would show only its end; a value is read from its start.
void ShowFromStart(QLineEdit* box, const QString& text)
{
    box->setText(text);
    box->setCursorPosition(0);
}

}  // namespace

// Only a reference to the session is kept, so the session must outlive the page.
CConfigurationDlg::CConfigurationDlg(nm::link::ModuleSession& session, QWidget* parent)
    : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("IDD_CONFIGURATION"));
    OnInitDialog();
    // The module controls start disabled. DeviceControls returns this same set, so whoever enables
    // them later switches exactly these widgets.
    for (QWidget* control : DeviceControls())
        control->setEnabled(false);
    nm::platform::InstallKeyPreFilter();
}

CConfigurationDlg::~CConfigurationDlg() = default;

void CConfigurationDlg::OnInitDialog()
{
    // Every coordinate passed to Place and PlaceGroup below is in the units du converts using this
    // page's font.
    const nm::platform::DialogUnits du(font());
    const auto button = [this](const char* caption, const char* id) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(id));
        return b;
    };

    // Group boxes first, so the controls they frame stay above them.
    auto* remoteGroup = new QGroupBox(QStringLiteral("Remote Configuration"), this);
    du.PlaceGroup(remoteGroup, 0, 3, 264, 46);
    auto* managementGroup = new QGroupBox(QStringLiteral("Configuration Management"), this);
    du.PlaceGroup(managementGroup, 1, 193, 124, 47);
    m_groupSetting = new QGroupBox(this);
    m_groupSetting->setObjectName(QStringLiteral("IDC_SETTING_GROUP"));
    du.PlaceGroup(m_groupSetting, 133, 51, 131, 189);

    m_settingTree = new QTreeWidget(this);
    m_settingTree->setObjectName(QStringLiteral("IDC_SETTING_TREE"));
    m_settingTree->setHeaderHidden(true);
    m_settingTree->setColumnCount(1);
    m_settingTree->setRootIsDecorated(true);
    m_settingTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_settingTree->setIconSize(QSize(16, 16));
    du.Place(m_settingTree, 2, 55, 123, 137);
    // With single selection there is at most one item. An emptied selection calls no handler, so
    // the value controls keep their current state.
    connect(m_settingTree, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto selected = m_settingTree->selectedItems();
        if (!selected.isEmpty())
            OnTvnSelchangedSettingTree(selected.front());
    });

    m_btnExport = button("Export", "IDC_EXPORT");
    du.Place(m_btnExport, 9, 205, 53, 14);
    m_btnImport = button("Import", "IDC_IMPORT");
    du.Place(m_btnImport, 66, 205, 53, 14);
    m_pFactoryButton = button(kFactoryCaption, "IDC_FACTORY_DEFAULT");
    du.Place(m_pFactoryButton, 9, 222, 110, 14);
    connect(m_pFactoryButton, &QPushButton::clicked, this, [this] { OnBnClickedFactoryDefault(); });
    connect(m_btnExport, &QPushButton::clicked, this, [this] { OnBnClickedExport(); });
    connect(m_btnImport, &QPushButton::clicked, this, [this] { OnBnClickedImport(); });

    m_editValue = new QLineEdit(this);
    m_editValue->setObjectName(QStringLiteral("IDC_VALUE_EDIT"));
    m_editValue->setEnabled(false);
    du.Place(m_editValue, 141, 62, 112, 12);
    m_btnSave = button("Save", "IDC_SAVE");
    m_btnSave->setEnabled(false);
    du.Place(m_btnSave, 211, 77, 42, 12);
    connect(m_btnSave, &QPushButton::clicked, this, [this] { OnBnClickedSave(); });

    m_labelDescription = MakePlainLabel(this, QString(), "IDC_DESCRIPTION");
    m_labelDescription->setWordWrap(true);
    m_labelDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    du.Place(m_labelDescription, 139, 93, 112, 122);
    m_labelRange = MakePlainLabel(this, QString(), "IDC_RANGE");
    m_labelRange->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_labelRange->setWordWrap(true);
    du.Place(m_labelRange, 163, 218, 92, 18);
    m_labelRangeLabel = MakePlainLabel(this, QStringLiteral("Range :"), "IDC_RANGE_LABEL");
    m_labelRangeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    du.Place(m_labelRangeLabel, 136, 218, 25, 16);

    m_valueCombo = new QComboBox(this);
    m_valueCombo->setObjectName(QStringLiteral("IDC_VALUE_COMBO"));
    m_valueCombo->setEditable(true);
    // Typed text is never added as a new item, so the list keeps exactly the construct file's
    // items and their position data that Save relies on.
    m_valueCombo->setInsertPolicy(QComboBox::NoInsert);
    m_valueCombo->setEnabled(false);
    du.Place(m_valueCombo, 141, 77, 67, 12);
    // Whether chosen by the page or by the user, an item shows from its start.
    connect(m_valueCombo, &QComboBox::currentIndexChanged, this,
            [this] { m_valueCombo->lineEdit()->setCursorPosition(0); });

    m_editRemoteAddress = new QLineEdit(this);
    m_editRemoteAddress->setObjectName(QStringLiteral("IDC_REMOTE_ADDRESS"));
    du.Place(m_editRemoteAddress, 35, 28, 76, 12);
    du.Place(MakePlainLabel(this, QStringLiteral("EUI address :")), 134, 22, 45, 8);
    m_labelRemoteEui = MakePlainLabel(this, QString(), "IDC_REMOTE_EUI");
    du.Place(m_labelRemoteEui, 182, 22, 70, 8);
    m_remoteCheck = new QCheckBox(QStringLiteral("Remote Device Setting"), this);
    m_remoteCheck->setObjectName(QStringLiteral("IDC_REMOTE_DEVICE_SETTING"));
    du.Place(m_remoteCheck, 4, 15, 91, 8);
    // A click toggles the box before the handler looks at it; the page's
    // own changes of the state are no clicks.
    connect(m_remoteCheck, &QCheckBox::clicked, this, [this] { OnBnClickedRemoteDeviceSetting(); });
    du.Place(MakePlainLabel(this, QStringLiteral("F/W Rev. :")), 134, 11, 34, 8);
    m_labelRemoteVersion = MakePlainLabel(this, QString(), "IDC_REMOTE_VERSION");
    du.Place(m_labelRemoteVersion, 172, 11, 55, 8);
    du.Place(MakePlainLabel(this, QStringLiteral("Address")), 4, 29, 29, 9);
    m_btnBrowseAddress = button("...", "IDC_BROWSE_ADDRESS");
    du.Place(m_btnBrowseAddress, 111, 28, 14, 12);
    connect(m_btnBrowseAddress, &QPushButton::clicked, this, [this] { OnBnClickedBrowseAddress(); });
    du.Place(MakePlainLabel(this, QStringLiteral("Product Name : ")), 134, 33, 51, 8);
    m_labelRemoteProduct = MakePlainLabel(this, QString(), "IDC_REMOTE_PRODUCT");
    du.Place(m_labelRemoteProduct, 187, 33, 67, 8);

    // Pushes the empty texts into the labels so no control starts with stale text.
    UpdateData();
}

void CConfigurationDlg::UpdateData()
{
    // A group title would take '&' as a mnemonic marker.
    m_groupSetting->setTitle(Q(m_strSelectedItem).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_labelDescription->setText(Q(m_strDescription));
    m_labelRange->setText(Q(m_strRange));
    m_labelRangeLabel->setText(Q(m_strRangeLabel));
    m_labelRemoteProduct->setText(Q(m_strRemoteProduct));
    m_labelRemoteEui->setText(Q(m_strRemoteLongAddress));
    m_labelRemoteVersion->setText(Q(m_strRemoteVersion));
}

// ---------------------------------------------------------------- loading

void CConfigurationDlg::LoadSettings(int mode, const std::string& constructFile)
{
    // Any mode other than 1 takes the clearing path and leaves an empty tree.
    if (mode == 1) {
        // The tree's items index the table the read replaces.
        ClearSettings();
        if (ReadConstructFile(constructFile) == -1) {
            // After a failed read, m_settings is empty and the count is zero, so
            // BuildCategoryTable adds nothing. The failure row has no records, so its root item
            // holds -1, and selecting it only refreshes the labels.
            m_categoryTable.push_back({kReadFailItem, {}});
            m_nCategoryCount = 1;
        }
        BuildCategoryTable();
        FillSettingTree();
        return;
    }
    ClearSettings();
    UpdateData();
    FillSettingTree();
}

// m_settings itself is kept; only the table, the tree and the selection go.
void CConfigurationDlg::ClearSettings()
{
    m_categoryTable.clear();
    m_settingTree->clear();
    m_strSelectedItem.clear();
    m_groupSetting->setTitle(QString());
    // Save must never write a record of a table that is no longer shown.
    m_nSelected = -1;
    DisableValueControls();
    m_editValue->clear();
    m_valueCombo->clear();
}

int CConfigurationDlg::BuildCategoryTable()
{
    // The loop stops at the first record with an empty category. A category that returns after
    // another starts a new row: categories A, A, B, A give the rows A[0,1], B[2] and A[3].
    for (int j = 0; j < m_nSettingCount && !m_settings[j].m_szCategory.empty(); ++j) {
        if (j == 0 || m_settings[j].m_szCategory != m_settings[j - 1].m_szCategory)
            m_categoryTable.push_back({m_settings[j].m_szCategory, {}});
        m_categoryTable.back().records.push_back(j);
    }
    // Always 1; nothing here fails.
    return 1;
}

void CConfigurationDlg::FillSettingTree()
{
    const QIcon icon = nm::config::SettingTreeIcon();
    for (const CategoryRow& row : m_categoryTable) {
        auto* category = new QTreeWidgetItem(m_settingTree, QStringList(Q(row.category)));
        category->setIcon(0, icon);
        // Items carry records, not texts: the tree shows bytes of the file
        // that need not come back unchanged from the text it displays.
        category->setData(0, Qt::UserRole, row.records.empty() ? -1 : row.records.front());
        for (const int record : row.records) {
            auto* setting = new QTreeWidgetItem(category, QStringList(Q(m_settings[record].m_szName)));
            setting->setIcon(0, icon);
            setting->setData(0, Qt::UserRole, record);
        }
    }
}

int CConfigurationDlg::ReadConstructFile(const std::string& constructFile)
{
    m_settings.clear();
    m_nSettingCount = 0;
    m_strConstructFile = constructFile;

    nm::config::ConstructFileRequest request;
    // A folder set through SetConstructFolder overrides the program folder.
    if (m_strConstructFolder.empty())
        GetProgramFolder(request.folder);
    else
        request.folder = m_strConstructFolder;
    request.name = constructFile;
    request.localProduct = m_session.m_strProductName;
    // The loader sees the remote flag as it stands now, which is why SwitchToRemoteModule sets it
    // before loading.
    request.remoteMode = m_session.m_bRemoteMode.load() == 1;
    // Yes fetches the update server's construct files into the folder the
    // name is then tried in again.
    const auto askToUpdate = [&request] {
        // Any answer other than Yes returns false and fetches nothing.
        if (nm::platform::MessageBoxWithCaption(kMissingQuestion, "WARNING", nm::platform::MsgButtons::YesNo,
                                                nm::platform::MsgIcon::Question)
            != nm::platform::MsgAnswer::Yes)
            return false;
        std::string folder = request.folder;
        // A trailing '/' is added when missing, so "cfg" becomes "cfg/" before DownloadConfigs
        // gets it.
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        CWebUpdateDlg webUpdate;
        webUpdate.DownloadConfigs(folder);
        return true;
    };
    nm::config::ConstructFileResult result = nm::config::LoadConstructFile(request, askToUpdate);
    // Every status other than Missing counts as read, and its content is taken.
    if (result.status == nm::config::ConstructFileStatus::Missing) {
        AfxMessageBox(kNoConstructFile);
        return -1;
    }
    m_settings = std::move(result.content.settings);
    m_nSettingCount = static_cast<int>(m_settings.size());
    // The category count comes from the reader, not from BuildCategoryTable, so it need not equal
    // the number of rows in the table.
    m_nCategoryCount = result.content.nCategoryCount;
    return 1;
}

// ---------------------------------------------------------------- selection

void CConfigurationDlg::DisableValueControls()
{
    m_btnSave->setEnabled(false);
    m_editValue->setEnabled(false);
    m_valueCombo->setEnabled(false);
}

void CConfigurationDlg::OnTvnSelchangedSettingTree(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    // Every selection starts with the value controls disabled; only ReadSetting enables them
    // again.
    DisableValueControls();
    m_editValue->clear();

    // The item names its record: a name used twice reads the one clicked.
    const int record = item->data(0, Qt::UserRole).toInt();
    // An index outside the table, such as the -1 of the failure item, skips straight to
    // UpdateData.
    if (m_nSettingCount >= 1 && record >= 0 && record < m_nSettingCount) {
        if (item->parent() == nullptr) {
            const std::string category = m_settings[record].m_szCategory;
            // m_nSelected ends on the last record of that category anywhere in the table. For a
            // category in records 2 to 4, it ends on 4. Save stays disabled because nothing
            // re-enables it.
            for (int i = 0; i < m_nSettingCount; ++i)
                if (m_settings[i].m_szCategory == category) {
                    m_strSelectedItem = category;
                    m_strDescription.clear();
                    m_nSelected = i;
                }
        } else if (!ReadSetting(record, m_settings[record].m_szName)) {
            // Returning here skips UpdateData, so the labels keep their previous texts even though
            // ReadSetting already changed the stored selection and description.
            return;
        }
    }
    UpdateData();
}

bool CConfigurationDlg::ReadSetting(int i, const std::string& text)
{
    const CSettingEntry& setting = m_settings[i];
    m_nSelected = i;
    m_strSelectedItem = text;
    m_strDescription = setting.m_szDescription;

    // Only non-GET records need an open port and enable Save; a GET record is read whatever the
    // port state and stays read-only.
    if (setting.m_nType != SETTING_TYPE_GET) {
        if (m_session.m_bPortOpen.load() != 1)
            return false;
        m_btnSave->setEnabled(true);
    }
    m_strRange = nm::config::RangeText(setting);
    m_strRangeLabel = m_strRange.empty() ? "" : "Range: ";

    if (setting.m_szComboList.empty()) {
        m_editValue->setEnabled(true);
        // A count of 0 empties the combo, so a free-text setting shows no leftover items.
        FillComboBox(m_valueCombo, {}, {}, 0, 0);
        const std::string answer = QuerySetting(setting.m_szCommand);
        if (answer == "ERROR") {
            m_btnSave->setEnabled(false);
            m_editValue->setEnabled(false);
            AfxMessageBox(kNoResponse);
        } else {
            ShowFromStart(m_editValue, Q(answer));
        }
        return true;
    }

    m_valueCombo->setEnabled(true);
    std::vector<std::string> items = nm::config::SplitItemList(setting.m_szComboList);
    // FillComboBox takes a uint16_t count, so a list of 70000 items shows only its first 65535.
    if (items.size() > std::numeric_limits<uint16_t>::max())
        items.resize(std::numeric_limits<uint16_t>::max());
    // The values are split to the item count, so item k and value k stay paired.
    const std::vector<std::string> values = nm::config::SplitValueList(setting.m_szValueList, items.size());
    const std::string answer = QuerySetting(setting.m_szCommand);
    if (answer == "ERROR") {
        m_btnSave->setEnabled(false);
        m_valueCombo->setEnabled(false);
        AfxMessageBox(kNoResponse);
        return true;
    }
    // Each item's data is its position k in the list, which Save uses to recover the list's
    // original bytes.
    std::vector<int> data(items.size());
    for (size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<int>(k);
    FillComboBox(m_valueCombo, items, data, static_cast<uint16_t>(items.size()),
                 nm::config::PositionForAnswer(answer, values));
    return true;
}

std::string CConfigurationDlg::QuerySetting(const std::string& command)
{
    // Construct files come from anywhere, the update server included: a
    // command that would carry another one is read as a setting that does
    // not answer, and not a byte of it is sent.
    if (!nm::config::IsSendableCommand(command))
        return "ERROR";
    m_session.WakeUpSleepyDevice();
    // Local reads pass a timeout of 1; remote reads pass 15 and go to the long address from the
    // remote identity, not to the typed address.
    if (m_session.m_bRemoteMode.load() == 0)
        return m_session.QueryCommand(command, 1);
    return m_session.QueryRemoteCommand(command, 15, m_strRemoteLongAddress);
}

// ---------------------------------------------------------------- save and factory default

void CConfigurationDlg::OnBnClickedSave()
{
    // Guards against -1 after ClearSettings and against a stale index after a shorter file was
    // loaded.
    if (m_nSelected < 0 || m_nSelected >= m_nSettingCount)
        return;
    const CSettingEntry& setting = m_settings[m_nSelected];
    std::string value;
    if (setting.m_szComboList.empty()) {
        value = m_editValue->text().toStdString();
    } else {
        const int current = m_valueCombo->currentIndex();
        if (current < 0) {
            AfxMessageBox(kNoValueSelected);
            return;
        }
        // The list's own bytes, found by the item's position: its displayed
        // text need not convert back to them.
        const auto items = nm::config::SplitItemList(setting.m_szComboList);
        // If an item's data is outside the list, the displayed text converted back to bytes is
        // used instead.
        const int position = m_valueCombo->itemData(current).toInt();
        const std::string text = position >= 0 && static_cast<size_t>(position) < items.size()
                                     ? items[static_cast<size_t>(position)]
                                     : m_valueCombo->itemText(current).toStdString();
        value = nm::config::ValueForItem(setting, text);
    }
    // A value list of the construct file can hold a line break as well as
    // its command can: such a save is refused as one the module refused.
    if (!nm::config::IsSendableCommand(setting.m_szCommand) || nm::config::HoldsControlByte(value)) {
        AfxMessageBox(kSaveFailed);
        return;
    }
    const std::string line = nm::config::SaveLine(setting, value);
    // Local saves pass a timeout of 2 and remote saves pass 15.
    const bool saved = m_session.m_bRemoteMode.load() == 0
                           ? m_session.SendCommand(line, 2)
                           : m_session.SendRemoteCommand(line, 15, m_strRemoteLongAddress);
    if (!saved)
        AfxMessageBox(kSaveFailed);
}

void CConfigurationDlg::OnBnClickedFactoryDefault()
{
    // Only the local branch wakes a sleepy module first. In remote mode the button is captioned
    // Reboot, sends a different command and reports a restart failure.
    if (m_session.m_bRemoteMode.load() == 0) {
        m_session.WakeUpSleepyDevice();
        if (!m_session.SendCommand("AT&f\r\n", 3))
            AfxMessageBox(kFactoryFailed);
    } else if (!m_session.SendRemoteCommand("ATZ\r\n", 15, m_strRemoteLongAddress)) {
        AfxMessageBox(kRestartFailed);
    }
}

// ---------------------------------------------------------------- remote device setting

void CConfigurationDlg::OnBnClickedRemoteDeviceSetting()
{
    // The state has already toggled, so a checked box means the user just asked for remote mode.
    if (m_remoteCheck->isChecked())
        SwitchToRemoteModule();
    else
        ReturnToLocalModule();
}

std::string CConfigurationDlg::RemoteAddressText() const
{
    const QString shown = m_editRemoteAddress->text();
    // The picked bytes are returned only while the box shows exactly their converted text; any
    // edit makes the typed text, as UTF-8, count instead.
    if (!m_strPickedAddress.empty() && shown == Q(m_strPickedAddress))
        return m_strPickedAddress;
    return shown.toStdString();
}

void CConfigurationDlg::SwitchToRemoteModule()
{
    m_strRemoteAddress = RemoteAddressText();
    // A comma or a line end would make the frame address another module
    // or carry a command of its own.
    if (!nm::link::IsValidRemoteAddress(m_strRemoteAddress)) {
        AfxMessageBox(nm::link::kInvalidRemoteAddressText);
        // setChecked emits no clicked signal, so unchecking here does not re-enter the handler.
        m_remoteCheck->setChecked(false);
        return;
    }
    // Half an identity would name no construct file and address no module.
    const std::optional<nm::config::RemoteIdentity> identity =
        nm::config::QueryRemoteIdentity(m_session, m_strRemoteAddress);
    if (!identity) {
        AfxMessageBox(kRemoteNoResponse);
        m_remoteCheck->setChecked(false);
        return;
    }
    m_strRemoteProduct = identity->product;
    m_strRemoteLongAddress = identity->longAddress;
    m_strRemoteVersion = identity->version;
    // The address box is locked while remote mode lasts; ReturnToLocalModule unlocks it.
    m_editRemoteAddress->setEnabled(false);
    m_pFactoryButton->setText(QString::fromLatin1(kRebootCaption));
    UpdateData();
    // Before the load: the reader leaves out what a remote module does not offer.
    m_session.m_bRemoteMode = 1;
    // Mode 0 clears the old table and tree before the remote module's construct file, named from
    // its product and version, is loaded.
    LoadSettings(0, "");
    LoadSettings(1, nm::config::BuildConstructFileName(m_strRemoteProduct, m_strRemoteVersion));
}

void CConfigurationDlg::ReturnToLocalModule()
{
    m_editRemoteAddress->setEnabled(true);
    m_pFactoryButton->setText(QString::fromLatin1(kFactoryCaption));
    m_strRemoteProduct.clear();
    m_strRemoteLongAddress.clear();
    m_strRemoteVersion.clear();
    m_strRangeLabel.clear();
    m_strRange.clear();
    // The flag is cleared before the local construct file is read, so the reader loads the local
    // module's full set.
    m_session.m_bRemoteMode = 0;
    LoadSettings(0, "");
    LoadSettings(1, nm::config::BuildConstructFileName(m_session.m_strProductName, m_session.m_strVersion));
    // UpdateData runs after the reload, so the remote labels show empty.
    UpdateData();
}

void CConfigurationDlg::OnBnClickedBrowseAddress()
{
    CScanDlg scan(m_session, this);
    // A cancelled scan leaves both the box and the last picked address unchanged.
    if (scan.exec() != QDialog::Accepted)
        return;
    // The scanned bytes are kept so RemoteAddressText can return them as they are.
    m_strPickedAddress = scan.m_strSelectedAddress;
    ShowFromStart(m_editRemoteAddress, Q(m_strPickedAddress));
    UpdateData();
}

// ---------------------------------------------------------------- configuration files

// Both run on the GUI thread and leave the settings table as it is. Nothing
// else can rebuild it meanwhile: the only other rebuild, after a local
// firmware update, runs on this thread too, in the same event that gives the
// link back, and while a worker holds the link this page is disabled.
void CConfigurationDlg::OnBnClickedExport()
{
    const bool remote = m_session.m_bRemoteMode.load() == 1;
    // Export gets the settings table, while import gets only the construct file name. Both get an
    // empty address outside remote mode.
    nm::config::ConfigurationExport(m_session, m_settings, m_strConstructFile, remote,
                                    remote ? m_strRemoteLongAddress : std::string())
        .Run();
}

void CConfigurationDlg::OnBnClickedImport()
{
    const bool remote = m_session.m_bRemoteMode.load() == 1;
    nm::config::ConfigurationImport(m_session, m_strConstructFile, remote,
                                    remote ? m_strRemoteLongAddress : std::string())
        .Run();
}

// ---------------------------------------------------------------- shared with the main dialog

std::vector<QWidget*> CConfigurationDlg::DeviceControls() const
{
    // The main dialog enables and disables exactly this list.
    return {m_btnExport, m_btnImport, m_pFactoryButton, m_remoteCheck, m_editRemoteAddress, m_btnBrowseAddress};
}

void CConfigurationDlg::ResetRemoteState()
{
    m_session.m_bRemoteMode = 0;
    m_strRemoteProduct.clear();
    m_strRemoteLongAddress.clear();
    m_strRemoteVersion.clear();
    m_strRangeLabel.clear();
    m_strRange.clear();
    // Signals are blocked so no handler connected to the box's state runs. Unlike
    // ReturnToLocalModule, this reloads no construct file.
    m_remoteCheck->blockSignals(true);
    m_remoteCheck->setChecked(false);
    m_remoteCheck->blockSignals(false);
    m_pFactoryButton->setText(QString::fromLatin1(kFactoryCaption));
    UpdateData();
}

bool CConfigurationDlg::PreTranslateMessage(QKeyEvent* event) { return nm::platform::SwallowEnterAndEscape(event); }
