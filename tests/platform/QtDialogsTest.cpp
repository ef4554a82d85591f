#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "SaveDialogUser.h"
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

// Qt's save dialog reads a name holding a double quote as a list of quoted
// names and takes one of them, which may be a file other than the one shown
// or typed. A name is taken as it stands or refused, never read as a list or
// a pattern; "~" and a path typed in lead where they would in a shell.
TEST(QtDialogs, TheSaveDialogTakesTheNameShownOrTypedAndNoOtherFile)
{
    nm::test::TempFolder folder, home, other;
    for (const char* existing : {"nurani-manager", "QR62_v2.10.dvcon", ".bashrc", "a.ebl"})
        folder.Write(existing, "kept");
    nm::platform::SetProgramFolder(folder.Folder());
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.Path().string()));
    const auto refused = [](const char* name) {
        return std::vector<std::string>{std::string(name) + "\nA file name cannot hold any of these characters: \" * ?"};
    };
    struct Case {
        const char* what;
        std::string prefilled;
        std::optional<QString> typed;
        std::string shown;
        std::optional<std::string> chosen;
        std::vector<std::string> boxes;
    };
    const std::string abs = other.PathOf("abs.ebl");
    const Case cases[] = {
        {"a plain name as shown", "QR62_v2.11.ebl", {}, "QR62_v2.11.ebl", folder.PathOf("QR62_v2.11.ebl"), {}},
        {"a quoted name is not filled in", "\"nurani-manager\".ebl", {}, "", std::nullopt, {}},
        {"nor one the dialog reads as a home folder", "~/x.ebl", {}, "", std::nullopt, {}},
        {"nor one with a blank", "QR62 v2.11.ebl", {}, "", std::nullopt, {}},
        {"nor one longer than a file name may be", std::string(252, 'a') + ".ebl", {}, "", std::nullopt, {}},
        {"quotes typed round a construct file", "x.ebl", "\"QR62_v2.10.dvcon\" x.ebl", "x.ebl", std::nullopt,
         refused("\"QR62_v2.10.dvcon\" x.ebl")},
        {"quotes typed round a hidden file", "", "\".bashrc\".ebl", "", std::nullopt, refused("\".bashrc\".ebl")},
        {"quotes typed round a new file", "", "\"autorun.sh\".ebl", "", std::nullopt, refused("\"autorun.sh\".ebl")},
        {"a list of two names", "", "\"a.ebl\" \"b.ebl\"", "", std::nullopt, refused("\"a.ebl\" \"b.ebl\"")},
        {"a pattern", "", "*.ebl", "", std::nullopt, refused("*.ebl")},
        {"a pattern of one letter", "", "a?ebl", "", std::nullopt, refused("a?ebl")},
        {"the home folder", "", "~/home.ebl", "", home.PathOf("home.ebl"), {}},
        {"a path typed in", "", QString::fromStdString(abs), "", abs, {}},
    };
    for (const Case& c : cases) {
        nm::platform::QtDialogs dialogs;
        nm::platform::FileDialogRequest request;
        request.save = true;
        request.filter = "ebl Files(*.ebl)|*.ebl|All Files(*.*)|*.*|";
        request.initialName = c.prefilled;
        nm::test::SaveDialogUser user(c.typed);

        EXPECT_EQ(dialogs.ShowFileDialog(request), c.chosen) << c.what;

        EXPECT_EQ(user.ShownName(), c.shown) << c.what;
        EXPECT_EQ(user.Boxes(), c.boxes) << c.what;
    }
    qputenv("HOME", realHome);
    nm::platform::SetProgramFolder("");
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
        // Typed, as a user would: selectFile() leaves the name box alone once
        // it has the focus, which depends on when the window got activated.
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(chosen));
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

// Runs ask on a worker while this thread serves no events, as a GUI thread
// joining that worker would; true when ask came back within 30 s. Should it
// wait for the GUI thread, the dialog it waits for is closed afterwards.
bool WorkerComesBackUnserved(const std::function<void()>& ask)
{
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    std::thread worker([&] {
        ask();
        done.set_value();
    });
    const bool back = returned.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!back) {
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* dialog = QApplication::activeModalWidget())
                dialog->close();
        });
        closer.start(10);
        EXPECT_TRUE(QTest::qWaitFor([&] { return returned.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    }
    worker.join();
    return back;
}

// A worker waiting on the GUI thread for a box or a file dialog could wait
// for ever on a GUI thread that is joining it; no worker asks for one, and
// one that did gets the safe answer at once.
TEST(QtDialogs, ADialogAskedForFromAWorkerIsRefusedWithoutWaiting)
{
#ifndef QT_NO_DEBUG
    GTEST_SKIP() << "a debug build stops at the assertion on this path";
#endif
    nm::platform::QtDialogs dialogs;
    nm::platform::MessageBoxRequest box;
    box.text = "asked for by a worker";
    box.buttons = nm::platform::MsgButtons::YesNo;
    nm::platform::MsgAnswer answer = nm::platform::MsgAnswer::Yes;
    EXPECT_TRUE(WorkerComesBackUnserved([&] { answer = dialogs.ShowMessageBox(box); }));
    EXPECT_EQ(answer, nm::platform::MsgAnswer::No);

    nm::platform::FileDialogRequest file;
    file.filter = "ebl Files(*.ebl)|*.ebl|";
    std::optional<std::string> chosen = "not asked";
    EXPECT_TRUE(WorkerComesBackUnserved([&] { chosen = dialogs.ShowFileDialog(file); }));
    EXPECT_EQ(chosen, std::nullopt);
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

// The desktop's opener answers by its exit status. It is watched while the
// GUI thread goes on, since with some desktops it runs as long as the viewer
// it started. A stand-in records the file it is given and ends only when
// told, with the status it is told (or, after 10 s, with 0).
TEST(QtDialogs, TheDesktopOpenerIsWatchedAndItsExitStatusTellsWhetherTheFileOpened)
{
    nm::test::TempFolder folder;
    const std::string opener = folder.Write("opener",
                                            "#!/bin/sh\n"
                                            "printf '%s' \"$1\" > \"$0.part\" && mv \"$0.part\" \"$0.file\"\n"
                                            "i=0\n"
                                            "while [ ! -e \"$0.status\" ] && [ $i -lt 1000 ]; do\n"
                                            "  sleep 0.01; i=$((i + 1))\n"
                                            "done\n"
                                            "[ -e \"$0.status\" ] && exit \"$(cat \"$0.status\")\"\n"
                                            "exit 0\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string log = folder.Write("ExportErrorLog.TXT", "###Export save error###\r\n");

    struct Case {
        const char* status;
        bool opened;
    };
    // Shared with the answer, which may come after a failed test has left.
    const auto Open = [&log](nm::platform::QtDialogs& dialogs) {
        auto answer = std::make_shared<std::optional<bool>>();
        dialogs.OpenWithDesktop(log, [answer](bool opened) { *answer = opened; });
        return answer;
    };
    for (const Case c : {Case{"0", true}, Case{"3", false}}) {
        std::filesystem::remove(opener + ".file");
        std::filesystem::remove(opener + ".status");
        nm::platform::QtDialogs dialogs(opener);
        const auto answer = Open(dialogs);
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(opener + ".file"); }, 15000));
        EXPECT_EQ(folder.Read("opener.file"), log);
        EXPECT_EQ(*answer, std::nullopt) << "answered before the opener ended";
        std::filesystem::rename(folder.Write("status.part", c.status), opener + ".status");
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 15000));
        EXPECT_EQ(**answer, c.opened) << c.status;
    }

    // No opener installed.
    nm::platform::QtDialogs none(folder.PathOf("no-opener"));
    const auto answer = Open(none);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }));
    EXPECT_FALSE(**answer);
}
