#include <QApplication>
#include <QIcon>

#include "app/CTavrixDlg.h"
#include "platform/QtDialogs.h"

// The program is its main dialog: it ends when the dialog closes.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/nurani-manager.png")));
    nm::platform::InstallQtPlatform();
    CTavrixDlg dialog;
    dialog.exec();
    return 0;
}
