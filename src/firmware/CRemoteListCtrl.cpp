/*
 * Table of remote modules with a check box per row and a progress bar painted in each row's
 * Progress cell. AppendRow builds a row's cells, and SetItemAddress stores the module's raw
 * address bytes under a user role in column 2. AddProgress, SetItemProgress and DeleteAllProgress
 * keep m_progressMap and repaint the list. ProgressDelegate reads the map through ItemProgress at
 * each paint, so a bar belongs to a row index, not to a widget.
 */
#include "firmware/CRemoteListCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>

namespace {

// Seven headings, one per column; the first is empty because that column holds only the check box.
constexpr const char* kHeadings[CRemoteListCtrl::kColumnCount] = {"",        "Type",     "IEEE Address", "Version",
                                                                   "ModelType", "NodeName", "Progress"};
// Pixel widths in column order, applied by SetUpColumns.
constexpr int kWidths[CRemoteListCtrl::kColumnCount] = {22, 45, 140, 63, 85, 85, 152};
// Qt::UserRole keeps the raw address apart from the text shown in the cell.
constexpr int kAddressRole = Qt::UserRole;

// Paints a row's bar over its Progress cell.
class ProgressDelegate : public QStyledItemDelegate {
public:
    explicit ProgressDelegate(CRemoteListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only a Progress cell whose row has a map entry gets a bar; -1 sends every other cell to
        // the normal painting.
        const int position = index.column() == CRemoteListCtrl::kProgressColumn ? m_list->ItemProgress(index.row()) : -1;
        if (position < 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionProgressBar bar;
        // The bar is inset one pixel on each side, so the grid lines stay visible.
        bar.rect = option.rect.adjusted(1, 1, -1, -1);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = position;
        bar.textVisible = false;
        bar.state = option.state | QStyle::State_Horizontal;
        // The list's own style is used when set, else the application style.
        QStyle* style = m_list->style() ? m_list->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, m_list);
    }

private:
    CRemoteListCtrl* m_list;
};

}  // namespace

CRemoteListCtrl::CRemoteListCtrl(QWidget* parent) : QTableWidget(parent)
{
    // The delegate is parented to the list and goes with it.
    setItemDelegate(new ProgressDelegate(this));
}

CRemoteListCtrl::~CRemoteListCtrl() { DeleteAllProgress(); }

void CRemoteListCtrl::SetUpColumns()
{
    setColumnCount(kColumnCount);
    QStringList headings;
    for (const char* heading : kHeadings)
        headings << QString::fromLatin1(heading);
    setHorizontalHeaderLabels(headings);
    // The check-box column is narrower than the style's default minimum.
    horizontalHeader()->setMinimumSectionSize(0);
    for (int column = 0; column < kColumnCount; ++column) {
        horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setColumnWidth(column, kWidths[column]);
    }
    horizontalHeader()->setStretchLastSection(false);
    verticalHeader()->setVisible(false);
    // A report list: one line a row, a long text cut rather than wrapped.
    setWordWrap(false);
    // Each row is the font's height plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // Grid lines and check boxes only: the check boxes choose the modules,
    // and a click on a row's texts selects nothing.
    setShowGrid(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRowCount(0);
}

int CRemoteListCtrl::AppendRow(const QStringList& texts)
{
    const int row = rowCount();
    insertRow(row);
    auto* check = new QTableWidgetItem;
    // Only the check cell is checkable and selectable.
    check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    check->setCheckState(Qt::Unchecked);
    setItem(row, 0, check);
    // Columns 1 to 5 take texts[0] to texts[4]: with three texts, columns 4 and 5 stay empty, and
    // extra texts are ignored. These cells are enabled only, so they cannot be edited or selected.
    for (int column = 1; column < kProgressColumn; ++column) {
        auto* cell = new QTableWidgetItem(column - 1 < texts.size() ? texts[column - 1] : QString());
        cell->setFlags(Qt::ItemIsEnabled);
        setItem(row, column, cell);
    }
    return row;
}

void CRemoteListCtrl::SetItemAddress(int row, const std::string& address)
{
    if (QTableWidgetItem* cell = item(row, kAddressColumn))
        cell->setData(kAddressRole, QByteArray::fromStdString(address));
}

std::string CRemoteListCtrl::ItemAddress(int row) const
{
    const QTableWidgetItem* cell = item(row, kAddressColumn);
    if (!cell)
        return {};
    const QVariant bytes = cell->data(kAddressRole);
    // A row never given an address falls back to its shown text.
    return bytes.isValid() ? bytes.toByteArray().toStdString() : cell->text().toStdString();
}

void CRemoteListCtrl::AddProgress(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // Adding a bar again resets it to 0.
    m_progressMap[row] = 0;
    viewport()->update();
}

void CRemoteListCtrl::SetItemProgress(int row, int position)
{
    auto entry = m_progressMap.find(row);
    // The position is stored as given, not clamped. The header viewport is repainted too.
    if (entry != m_progressMap.end())
        entry->second = position;
    viewport()->update();
    horizontalHeader()->viewport()->update();
}

void CRemoteListCtrl::DeleteAllProgress()
{
    m_progressMap.clear();
    viewport()->update();
}

int CRemoteListCtrl::ItemProgress(int row) const
{
    auto entry = m_progressMap.find(row);
    return entry == m_progressMap.end() ? -1 : entry->second;
}

bool CRemoteListCtrl::IsItemChecked(int row) const
{
    const QTableWidgetItem* cell = item(row, 0);
    // A missing row or cell counts as unchecked.
    return cell && cell->checkState() == Qt::Checked;
}
