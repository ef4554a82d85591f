#include <QApplication>

#include <gtest/gtest.h>

#include "platform/QtBlockingWait.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The windows wait as the program's do; boxes and file dialogs stay scripted.
    nm::platform::InstallQtBlockingWait();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
