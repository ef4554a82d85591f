#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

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

// Answers Yes to every message box that comes up until told to stop.
struct BoxWatch {
    bool asked = false;
    bool running = true;
};

void AnswerYesWhileRunning(std::shared_ptr<BoxWatch> watch)
{
    QTimer::singleShot(10, [watch] {
        if (!watch->running)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            watch->asked = true;
            box->button(QMessageBox::Yes)->click();
        }
        AnswerYesWhileRunning(watch);
    });
}

// The toolkit asks before a save replaces a file, unless the caller asks
// about the file it will write itself.
TEST(QtDialogs, SaveDialogAsksBeforeReplacingUnlessTheCallerAsks)
{
    nm::test::TempFolder folder;
    const std::string existing = folder.Write("exp.txt", "old");
    nm::platform::QtDialogs dialogs;
    nm::platform::FileDialogRequest request;
    request.save = true;
    request.initialName = existing;
    for (const bool confirm : {true, false}) {
        request.confirmOverwrite = confirm;
        const auto watch = std::make_shared<BoxWatch>();
        WhenFileDialogShown([watch](QFileDialog* dialog) {
            AnswerYesWhileRunning(watch);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        EXPECT_EQ(dialogs.ShowFileDialog(request), existing) << confirm;
        watch->running = false;
        EXPECT_EQ(watch->asked, confirm);
    }
}

}  // namespace
