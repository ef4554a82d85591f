#include <QApplication>
#include <QIcon>
#include <QWidget>

#include "platform/QtDialogs.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/nurani-manager.png")));
    nm::platform::InstallQtPlatform();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Nurani Manager"));
    window.show();
    return app.exec();
}
