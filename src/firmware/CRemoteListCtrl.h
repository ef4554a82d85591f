#pragma once
#include <QTableWidget>

#include <map>
#include <string>

// The page's list of remote modules: one row per module, a check box in the
// first column and a progress bar in each row's "Progress" cell. The bars
// are painted by the list's delegate from a row-to-position map, so they
// stay on their cells through scrolling and column resizing. Every member
// is for the GUI thread only; workers hand row positions over as queued
// calls.
class CRemoteListCtrl : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 7;
    static constexpr int kAddressColumn = 2;
    static constexpr int kProgressColumn = 6;

    explicit CRemoteListCtrl(QWidget* parent = nullptr);
    ~CRemoteListCtrl() override;

    // Puts the seven headings, their widths, the grid and full-row selection in place.
    void SetUpColumns();

    // Appends a row with an unchecked check box and the texts of columns 1
    // to 5; returns its index. The row's address is the text of column 2
    // until SetItemAddress gives it the module's own bytes.
    int AppendRow(const QStringList& texts);
    // The address a command for the row's module is framed with, byte for
    // byte as the scan reported it (the shown text may have had to replace
    // bytes that are no UTF-8); empty for a row that does not exist.
    void SetItemAddress(int row, const std::string& address);
    std::string ItemAddress(int row) const;

    // Gives an existing row its bar at 0; a row at or past the end gets none.
    void AddProgress(int row);
    // Moves a row's bar; a row without one is left alone. The list repaints either way.
    void SetItemProgress(int row, int position);
    void DeleteAllProgress();

    // The bar position of a row, or -1 when the row has no bar.
    int ItemProgress(int row) const;
    bool IsItemChecked(int row) const;

private:
    std::map<int, int> m_progressMap;
};
