#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "TempFolder.h"
#include "platform/ProgramFolder.h"
#include "platform/QtDialogs.h"

namespace {

// Runs step on the file dialog once it is up.
void WhenFileDialogShown(std::function<void(QFileDialog*)> step)
{
    QTimer::singleShot(10, [step] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return WhenFileDialogShown(step);
        step(dialog);
    });
}

TEST(QtDialogs, SaveDialogOffersANamedInitialFileButNotAPattern)
{
    nm::test::TempFolder folder;
    nm::platform::QtDialogs dialogs;
    nm::platform::FileDialogRequest request;
    request.save = true;
    request.filter = "zgb Files(*.zgb)|*.zgb|All Files(*.*)|*.*|";
    request.defaultExt = "zgb";

    request.initialName = folder.PathOf("radio");
    WhenFileDialogShown([](QFileDialog* dialog) { QMetaObject::invokeMethod(dialog, "accept"); });
    EXPECT_EQ(dialogs.ShowFileDialog(request), folder.PathOf("radio.zgb"));

    // Saving at once with a pattern in the name box would create a file named "*.zgb".
    request.initialName = "*.zgb";
    QString shownName = "not looked at";
    WhenFileDialogShown([&shownName](QFileDialog* dialog) {
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
            shownName = name->text();
        dialog->reject();
    });
    EXPECT_EQ(dialogs.ShowFileDialog(request), std::nullopt);
    EXPECT_EQ(shownName, QString());
}

// Qt's own file dialog keeps a history and a last folder in the user's Qt
// settings, shared by every Qt program; the manager neither takes them nor
// leaves its own there.
TEST(QtDialogs, FileDialogsOpenInThisRunsFoldersAndLeaveTheUsersQtSettingsAlone)
{
    nm::test::TempFolder config, program, anotherProject, picked;
    const std::string recorded = "[FileDialog]\nhistory=file://" + anotherProject.Path().string()
                                 + "\nlastVisited=file://" + anotherProject.Path().string() + "\n";
    config.Write("QtProject.conf", recorded);
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path().string()));
    nm::platform::SetProgramFolder(program.Folder());
    const std::string chosen = picked.Write("image.ebl", "QM41");
    nm::platform::QtDialogs dialogs;
    nm::platform::FileDialogRequest request;
    request.filter = "ebl Files(*.ebl)|*.ebl|All Files(*.*)|*.*|";

    QString firstFolder, secondFolder;
    QStringList history;
    WhenFileDialogShown([&](QFileDialog* dialog) {
        firstFolder = dialog->directory().absolutePath();
        history = dialog->history();
        dialog->selectFile(QString::fromStdString(chosen));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(dialogs.ShowFileDialog(request), chosen);
    WhenFileDialogShown([&](QFileDialog* dialog) {
        secondFolder = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_EQ(dialogs.ShowFileDialog(request), std::nullopt);

    EXPECT_EQ(firstFolder.toStdString(), program.Path().string()) << "the program's folder";
    EXPECT_FALSE(history.contains(QString::fromStdString(anotherProject.Path().string())));
    EXPECT_EQ(secondFolder.toStdString(), picked.Path().string()) << "the last folder of this run";
    EXPECT_EQ(config.Read("QtProject.conf"), recorded);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config.Path()), {}), 1) << "nothing else written";
    nm::platform::SetProgramFolder("");
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
