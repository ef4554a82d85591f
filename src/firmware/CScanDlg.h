#pragma once
#include <QDialog>

#include <string>

#include "link/IModuleCommands.h"

class QKeyEvent;
class QPushButton;
class QTableWidget;

// Lists the modules of the network and hands back the IEEE address of the
// row the user picked. Runs modally; the caller reads m_strSelectedAddress
// after an accepted run. Enter accepts and Escape cancels wherever the focus
// is; no button is the default, so Enter never presses one.
class CScanDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 6;
    static constexpr int kAddressColumn = 2;

    CScanDlg(nm::link::IModuleCommands& commands, QWidget* parent = nullptr);

    // Scans the network into the list; the selected address stays as it was.
    void OnBnClickedSearch();
    void OnBnClickedApply();
    // A row's state changed: its address becomes the selected one.
    void OnLvnItemchangedList(int row);

    // The address of the row named by the list's last change, as the scan
    // reply spelled it; empty until a row has been picked.
    std::string m_strSelectedAddress;

    QTableWidget* m_list = nullptr;
    QPushButton* m_btnSearch = nullptr;
    QPushButton* m_btnApply = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    nm::link::IModuleCommands& m_commands;
    bool m_bFilling = false;
};
