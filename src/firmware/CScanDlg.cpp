/*
 * Scan dialog that sends "at+ds" through the module commands on Search and parses the reply into a
 * six-column, read-only table. Each selection or focus change of a row stores that row's raw
 * address bytes in m_strSelectedAddress. Apply, or Enter without modifiers, accepts the dialog.
 * While the table is emptied or filled, m_bFilling keeps row-change handling from touching the
 * stored address.
 */
#include "firmware/CScanDlg.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>

#include "firmware/ScanReply.h"
#include "platform/DialogUnits.h"
#include "platform/Dialogs.h"
#include "platform/WaitCursor.h"

namespace {

// There is one heading per column, in the order Search fills them.
constexpr const char* kHeadings[CScanDlg::kColumnCount] = {"Inx", "Type", "IEEE Address", "Version", "ModelType",
                                                            "NodeName"};
// These widths are in pixels, as passed to setColumnWidth.
constexpr int kWidths[CScanDlg::kColumnCount] = {35, 45, 170, 70, 70, 203};
// The address bytes as the module sent them; the shown text may have had to
// replace bytes that are no UTF-8.
constexpr int kAddressRole = Qt::UserRole;

QTableWidgetItem* TextItem(const std::string& text)
{
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    // The items have no editable flag, so the texts cannot be changed in the table.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

CScanDlg::CScanDlg(nm::link::IModuleCommands& commands, QWidget* parent) : QDialog(parent), m_commands(commands)
{
    const nm::platform::DialogUnits du =
        nm::platform::SetUpDialogFrame(this, "IDD_SCAN", QStringLiteral("Scan"), "Arial", 9, 279, 187);

    m_btnSearch = new QPushButton(QStringLiteral("Search"), this);
    m_btnSearch->setObjectName(QStringLiteral("IDC_SCAN_SEARCH"));
    du.Place(m_btnSearch, 7, 166, 50, 14);
    m_btnApply = new QPushButton(QStringLiteral("Apply"), this);
    m_btnApply->setObjectName(QStringLiteral("IDC_SCAN_APPLY"));
    du.Place(m_btnApply, 222, 166, 50, 14);
    // With no default button, Enter is not routed to a button; keyPressEvent handles it instead.
    for (QPushButton* button : {m_btnSearch, m_btnApply}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    m_list = new QTableWidget(this);
    m_list->setObjectName(QStringLiteral("IDC_SCAN_LIST"));
    du.Place(m_list, 7, 7, 265, 158);
    m_list->setColumnCount(kColumnCount);
    QStringList headings;
    for (const char* heading : kHeadings)
        headings << QString::fromLatin1(heading);
    m_list->setHorizontalHeaderLabels(headings);
    m_list->horizontalHeader()->setMinimumSectionSize(0);
    m_list->horizontalHeader()->setStretchLastSection(false);
    for (int column = 0; column < kColumnCount; ++column) {
        m_list->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_list->setColumnWidth(column, kWidths[column]);
    }
    m_list->verticalHeader()->setVisible(false);
    // A report list: one line a row, a long text cut rather than wrapped.
    m_list->setWordWrap(false);
    // The row height is the font's line height plus 6 pixels.
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    m_list->setShowGrid(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabOrder(m_btnSearch, m_btnApply);
    setTabOrder(m_btnApply, m_list);

    connect(m_btnSearch, &QPushButton::clicked, this, &CScanDlg::OnBnClickedSearch);
    connect(m_btnApply, &QPushButton::clicked, this, &CScanDlg::OnBnClickedApply);
    // Every change of a row's selection or focus names that row; the row
    // that changed last gives the address.
    QItemSelectionModel* selection = m_list->selectionModel();
    // currentRowChanged covers focus moves made with the keyboard; selectionChanged covers
    // selection changes.
    connect(selection, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (previous.isValid())
                    OnLvnItemchangedList(previous.row());
                if (current.isValid())
                    OnLvnItemchangedList(current.row());
            });
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // Only column-0 indexes are counted, so each row is handled once rather than six
                // times.
                for (const QModelIndex& index : deselected.indexes())
                    if (index.column() == 0)
                        OnLvnItemchangedList(index.row());
                for (const QModelIndex& index : selected.indexes())
                    if (index.column() == 0)
                        OnLvnItemchangedList(index.row());
            });
}

void CScanDlg::OnBnClickedSearch()
{
    nm::platform::CWaitCursor wait;
    // Emptying and filling the list is no pick of the user's.
    m_bFilling = true;
    m_list->setRowCount(0);
    m_bFilling = false;
    m_commands.WakeUpSleepyDevice();
    const std::string reply = m_commands.QueryFullReply("at+ds\r\n", 15);
    if (reply == "ERROR") {
        nm::platform::AfxMessageBox("ERROR: Could not scan the remote device.");
        return;
    }
    m_bFilling = true;
    int counter = 0;
    for (const nm::firmware::ScanRow& row : nm::firmware::ParseScanReply(reply)) {
        m_list->insertRow(counter);
        // Column 0 shows the row's position, counting from 0.
        m_list->setItem(counter, 0, TextItem(std::to_string(counter)));
        m_list->setItem(counter, 1, TextItem(row.type));
        auto* address = TextItem(row.address);
        // The raw reply bytes are kept beside the shown text.
        address->setData(kAddressRole, QByteArray::fromStdString(row.address));
        m_list->setItem(counter, kAddressColumn, address);
        m_list->setItem(counter, 3, TextItem(row.version));
        m_list->setItem(counter, 4, TextItem(row.modelType));
        m_list->setItem(counter, 5, TextItem(row.nodeName));
        ++counter;
    }
    m_bFilling = false;
}

void CScanDlg::OnBnClickedApply() { accept(); }

void CScanDlg::OnLvnItemchangedList(int row)
{
    // While filling, or for a row without an address item, the stored address is left unchanged.
    const QTableWidgetItem* address = m_bFilling ? nullptr : m_list->item(row, kAddressColumn);
    if (address)
        m_strSelectedAddress = address->data(kAddressRole).toByteArray().toStdString();
}

void CScanDlg::keyPressEvent(QKeyEvent* event)
{
    // The keypad modifier is ignored, so both Enter keys accept; any other modifier passes the key
    // to QDialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
