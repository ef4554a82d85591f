#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <functional>

#include "TempFolder.h"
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

}  // namespace
