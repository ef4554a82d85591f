#pragma once
// The Terminal page, or a blank page while the terminal is not part of the build.
#if __has_include("terminal/CTerminalDlg.h")
#include "terminal/CTerminalDlg.h"
#else
#include <QWidget>
class CSerialLink;
class CTerminalDlg : public QWidget {
public:
    CTerminalDlg(CSerialLink&, QWidget* parent = nullptr) : QWidget(parent) {}
};
#endif
