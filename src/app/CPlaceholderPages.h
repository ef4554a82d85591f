#pragma once
#include <QWidget>

// Pages that are created with the others but never shown.
class CNetworkDlg : public QWidget {
    Q_OBJECT
public:
    explicit CNetworkDlg(QWidget* parent = nullptr);
};

class CGpioDlg : public QWidget {
    Q_OBJECT
public:
    explicit CGpioDlg(QWidget* parent = nullptr);
};
