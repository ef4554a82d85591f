#include <QApplication>
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>

#include "SaveDialogUser.h"
#include "UpdateServerFixture.h"
#include "platform/PlainFileName.h"
#include "platform/ProgramFolder.h"
#include "platform/QtDialogs.h"
#include "platform/WaitCursor.h"
#include "webupdate/CWebUpdateDlg.h"
#include "webupdate/ReplacingFile.h"

using nm::platform::MsgAnswer;
using nm::platform::MsgButtons;
using nm::platform::MsgIcon;
using nm::test::LoopbackHttpServer;
using nm::test::PatternBytes;
using Mode = LoopbackHttpServer::Reply::Mode;
using Texts = std::vector<std::string>;

namespace {

constexpr int kDeadlineMs = 60000;

std::vector<QMessageBox*> VisibleBoxes()
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

// The program's own message boxes, with the file dialogs from a script.
class OwnBoxes final : public nm::platform::IDialogs {
public:
    explicit OwnBoxes(nm::test::ScriptedDialogs& script) : m_script(script) { nm::platform::SetDialogs(this); }
    ~OwnBoxes() override { nm::platform::SetDialogs(&m_script); }

    MsgAnswer ShowMessageBox(const nm::platform::MessageBoxRequest& request) override
    {
        return m_boxes.ShowMessageBox(request);
    }
    void OpenMessageBox(const nm::platform::MessageBoxRequest& request, QWidget* owner,
                        std::function<void(MsgAnswer)> answered) override
    {
        m_boxes.OpenMessageBox(request, owner, std::move(answered));
    }
    std::optional<std::string> ShowFileDialog(const nm::platform::FileDialogRequest& request) override
    {
        return m_script.ShowFileDialog(request);
    }
    void OpenWithDesktop(const std::string& path, std::function<void(bool opened)> ended) override
    {
        m_script.OpenWithDesktop(path, std::move(ended));
    }

private:
    nm::test::ScriptedDialogs& m_script;
    nm::platform::QtDialogs m_boxes;
};

// Qt's own file dialogs, with the message boxes from a script.
class OwnFileDialogs final : public nm::platform::IDialogs {
public:
    explicit OwnFileDialogs(nm::test::ScriptedDialogs& script) : m_script(script) { nm::platform::SetDialogs(this); }
    ~OwnFileDialogs() override { nm::platform::SetDialogs(&m_script); }

    MsgAnswer ShowMessageBox(const nm::platform::MessageBoxRequest& request) override
    {
        return m_script.ShowMessageBox(request);
    }
    std::optional<std::string> ShowFileDialog(const nm::platform::FileDialogRequest& request) override
    {
        return m_dialogs.ShowFileDialog(request);
    }
    void OpenWithDesktop(const std::string& path, std::function<void(bool opened)> ended) override
    {
        m_script.OpenWithDesktop(path, std::move(ended));
    }

private:
    nm::test::ScriptedDialogs& m_script;
    nm::platform::QtDialogs m_dialogs;
};

// Bytes written so far into the temporary file of a download under way.
std::uintmax_t PartialBytes(const std::filesystem::path& folder, const std::string& name)
{
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with("." + name + ".") && file.ends_with(".part"))
            bytes += entry.file_size(error);
    }
    return bytes;
}

// Blocks this thread, events and all, until the download under way has
// written at least bytes of name, or the deadline passes. Woken by the
// folder's change notes, so it sees each write of the worker as it lands.
bool BlockUntilPartial(const std::filesystem::path& folder, const std::string& name, std::uintmax_t bytes)
{
    const int notes = ::inotify_init1(IN_CLOEXEC);
    if (notes < 0 || ::inotify_add_watch(notes, folder.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    bool reached = false;
    while (!(reached = PartialBytes(folder, name) >= bytes)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait{notes, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) > 0) {
            char drained[4096];
            [[maybe_unused]] const ssize_t n = ::read(notes, drained, sizeof drained);
        }
    }
    ::close(notes);
    return reached;
}

// The busy cursor's hooks are plain functions: they note how many requests
// the server had seen when the cursor came and went.
const LoopbackHttpServer* g_cursorServer = nullptr;
Texts g_cursorEvents;
void NoteCursorUp() { g_cursorEvents.push_back("up after " + std::to_string(g_cursorServer->Requests().size())); }
void NoteCursorDown() { g_cursorEvents.push_back("down after " + std::to_string(g_cursorServer->Requests().size())); }

// Runs step every few milliseconds while the dialog's modal loop runs, until
// it returns true. A dialog still running at the deadline fails the test and
// is ended with any box it shows, so that a hang shows as a failure.
class WhileModal {
public:
    WhileModal(CWebUpdateDlg& dialog, std::function<bool()> step = [] { return false; })
    {
        m_clock.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &dialog, step = std::move(step)] {
            if (!m_done && dialog.isVisible() && step())
                m_done = true;
            if (m_clock.elapsed() > kDeadlineMs && dialog.isVisible()) {
                ADD_FAILURE() << "the Web update dialog did not end";
                m_timer.stop();
                for (QMessageBox* box : VisibleBoxes())
                    box->reject();
                dialog.reject();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_done = false;
};

// Answers each box of the program as a user does, with a click on its Yes or
// OK button, once it has checked that the box and its buttons lie on the
// screen; keeps the texts it answered.
class ClickedOnScreen {
public:
    ClickedOnScreen()
    {
        m_clock.start();
        QObject::connect(&m_driver, &QTimer::timeout, [this] { Step(); });
        m_driver.start(10);
    }
    std::vector<QString> Shown() const { return m_shown; }

private:
    void Step()
    {
        for (QMessageBox* box : VisibleBoxes()) {
            if (m_clock.elapsed() > kDeadlineMs) {
                ADD_FAILURE() << "a box was not answered";
                box->reject();
                continue;
            }
            QAbstractButton* answer = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)
                                                                    : box->button(QMessageBox::Ok);
            if (answer == nullptr || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            m_shown.push_back(box->text());
            const QRect screen = box->screen()->availableGeometry();
            const QRect frame = box->frameGeometry();
            EXPECT_TRUE(screen.contains(frame)) << "box " << m_shown.size() << ": " << frame.width() << " x "
                                                << frame.height();
            for (QAbstractButton* button : box->buttons())
                EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                    << "box " << m_shown.size();
            QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, answer->mapTo(box, answer->rect().center()));
        }
    }

    QTimer m_driver;
    QElapsedTimer m_clock;
    std::vector<QString> m_shown;
};

// CPU time this thread has used: a box that takes seconds to lay out shows
// here however busy the machine is.
double ThreadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class WebUpdateDialog : public nm::test::UpdateServerFixture {
protected:
    void ServeConfigs(const std::string& names) { ServeAt("Configs", "VELK\r\n" + names); }
};

TEST_F(WebUpdateDialog, DownloadsEveryListedConstructFileIntoTheFolder)
{
    ServeConfigs("f0.dvcon\r\nf1.dvcon\r\nf1024.dvcon\r\nf1025.dvcon\r\nf200000.dvcon\r\n");
    for (std::size_t size : {0, 1, 1024, 1025, 200000})
        ServeAt("f" + std::to_string(size) + ".dvcon", PatternBytes(size, static_cast<unsigned>(size)));
    folder.Write("f1025.dvcon", "an older construct file");

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(server.Requests(),
              RequestsAt({"Configs", "f0.dvcon", "f1.dvcon", "f1024.dvcon", "f1025.dvcon", "f200000.dvcon"}));
    for (std::size_t size : {0, 1, 1024, 1025, 200000})
        EXPECT_EQ(folder.Read("f" + std::to_string(size) + ".dvcon"), PatternBytes(size, static_cast<unsigned>(size)))
            << size;
    EXPECT_EQ(FolderContent(),
              (Texts{"f0.dvcon", "f1.dvcon", "f1024.dvcon", "f1025.dvcon", "f200000.dvcon"}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.m_staticFileName->text(), "f200000.dvcon");
    EXPECT_EQ(dialog.m_staticFileName->toolTip(), "");
    EXPECT_EQ(dialog.m_staticMessage->text(), "Downloading Complete.");
    EXPECT_EQ(dialog.m_downloadProgress->maximum(), 196);
    EXPECT_EQ(dialog.m_downloadProgress->value(), 196);
}

// The folder is the program's own: a tampered index must not replace the
// program or anything beside it.
TEST_F(WebUpdateDialog, OnlyPlainNamesOfConstructFilesAreFetched)
{
    ServeConfigs("../evil.dvcon\r\nsub/a.dvcon\r\nx\\y.dvcon\r\nc:d.dvcon\r\n.\r\n..\r\n   \r\ntab\tx\r\n"
                 "my file.dvcon\r\nnurani-manager\r\nlibQt6Core.so.6\r\nQM41.DVCON\r\n..dvcon\r\n"
                 "QR62_v2.10..dvcon\r\n");
    ServeAt("my%20file.dvcon", "settings");
    ServeAt("QM41.DVCON", "upper-case settings");
    ServeAt("nurani-manager", "the server's program");
    ServeAt("libQt6Core.so.6", "the server's library");
    // Names the Configuration page would never open.
    ServeAt("..dvcon", "a hidden file");
    ServeAt("QR62_v2.10..dvcon", "settings the page cannot open");
    folder.Write("nurani-manager", "the program");

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    EXPECT_EQ(server.Requests(), RequestsAt({"Configs", "my%20file.dvcon", "QM41.DVCON"}));
    EXPECT_EQ(FolderContent(), (Texts{"QM41.DVCON", "my file.dvcon", "nurani-manager"}));
    EXPECT_EQ(folder.Read("my file.dvcon"), "settings");
    EXPECT_EQ(folder.Read("nurani-manager"), "the program");
    EXPECT_TRUE(boxes.Texts().empty());
}

// A server decodes the path it is sent: a listed name's escapes sent as they
// stand would fetch another file (here one outside the base path) than the
// one written.
TEST_F(WebUpdateDialog, TheFileFetchedIsTheFileTheListedNameWrites)
{
    const std::string name = "%2e%2e%2fsecret.dvcon";
    ServeConfigs(name + "\r\n");
    ServeAt("%252e%252e%252fsecret.dvcon", "the listed file");
    ServeAt("%2e%2e%2fsecret.dvcon", "a file outside the base path");

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    EXPECT_EQ(server.Requests(), RequestsAt({"Configs", "%252e%252e%252fsecret.dvcon"}));
    EXPECT_EQ(folder.Read(name), "the listed file");
    EXPECT_EQ(FolderContent(), Texts{name});
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(WebUpdateDialog, AnIndexWithoutNamesShowsTheDialogThatEndsAtOnce)
{
    ServeConfigs("\r\n\r\n");
    CWebUpdateDlg dialog;
    bool ran = false;
    QObject::connect(&dialog, &QDialog::finished, [&] { ran = true; });
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    EXPECT_TRUE(ran);
    EXPECT_EQ(server.Requests(), RequestsAt({"Configs"}));
    EXPECT_TRUE(FolderContent().empty());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(WebUpdateDialog, AnIndexThatCannotBeReadEndsWithItsMessage)
{
    struct Case {
        const char* what;
        std::function<void()> serve;
        const char* message;
    };
    const Case cases[] = {
        {"no server", [this] { nm::webupdate::SetUpdateServerHost("127.0.0.1:1"); },
         "Could not connect to web server!"},
        {"empty index", [this] { ServeAt("Configs", ""); }, "Could not connect to web server!"},
        {"error page", [this] { ServeAt("Configs", "<html><body>Not Found</body></html>", 404); },
         "ERROR: Could not connect to update server."},
        {"stalled index",
         [this] {
             auto limits = nm::webupdate::DefaultIndexFetchLimits();
             limits.lowSpeedTimeS = 1;
             nm::webupdate::SetIndexFetchLimits(limits);
             ServeAt("Configs", Cut("VELK\na.dvcon\n", 0, Mode::StallAfter));
         },
         "Could not connect to web server!"},
    };
    for (const Case& c : cases) {
        boxes.Reset();
        nm::webupdate::SetUpdateServerHost(server.HostPort());
        c.serve();
        CWebUpdateDlg dialog;
        bool ran = false;
        QObject::connect(&dialog, &QDialog::finished, [&] { ran = true; });
        WhileModal watchdog(dialog);
        dialog.DownloadConfigs(folder.Folder());
        EXPECT_EQ(boxes.Texts(), Texts{c.message}) << c.what;
        EXPECT_FALSE(ran) << c.what;
        EXPECT_TRUE(FolderContent().empty()) << c.what;
    }
}

// A byte every 150 ms never trips the low-speed limit; the overall deadline
// ends the fetch, which holds the GUI thread, under the busy cursor.
TEST_F(WebUpdateDialog, ATricklingIndexEndsAtItsDeadlineUnderTheBusyCursor)
{
    auto limits = nm::webupdate::DefaultIndexFetchLimits();
    limits.totalTimeoutMs = 1000;
    nm::webupdate::SetIndexFetchLimits(limits);
    const auto trickled = [](std::string body) {
        LoopbackHttpServer::Reply reply;
        reply.body = std::move(body);
        reply.mode = Mode::Trickle;
        reply.interval = std::chrono::milliseconds(150);
        return reply;
    };
    ServeAt("Configs", trickled("VELK\nQM41_1.3.0.dvcon\n"));
    ServeAt("Firmware", trickled("VELK\nQM41:1.3.0:QM41_1.3.0.ebl\n"));
    g_cursorServer = &server;
    nm::platform::CWaitCursor::SetHooks({&NoteCursorUp, &NoteCursorDown});
    struct Case {
        const char* index;
        std::function<void(CWebUpdateDlg&)> run;
        const char* message;
    };
    const Case cases[] = {
        {"Configs", [this](CWebUpdateDlg& dialog) { dialog.DownloadConfigs(folder.Folder()); },
         "Could not connect to web server!"},
        {"Firmware", [](CWebUpdateDlg& dialog) { EXPECT_EQ(dialog.CheckFirmwareUpdate("QM41", "1.2.3"), ""); },
         "ERROR: Could not connect to web server!"},
    };
    for (const Case& c : cases) {
        boxes.Reset();
        g_cursorEvents.clear();
        const std::size_t before = server.Requests().size();
        CWebUpdateDlg dialog;
        bool ran = false;
        QObject::connect(&dialog, &QDialog::finished, [&] { ran = true; });
        WhileModal watchdog(dialog);
        c.run(dialog);
        EXPECT_EQ(boxes.Texts(), Texts{c.message}) << c.index;
        EXPECT_FALSE(ran) << c.index;
        EXPECT_EQ(server.Requests().size(), before + 1) << c.index;
        EXPECT_EQ(g_cursorEvents, (Texts{"up after " + std::to_string(before), "down after " + std::to_string(before + 1)}))
            << c.index;
    }
    nm::platform::CWaitCursor::SetHooks({});
    EXPECT_TRUE(FolderContent().empty());
}

TEST_F(WebUpdateDialog, ErrorPagesLeaveTheOldFilesAndTheOthersArrive)
{
    ServeConfigs("short.dvcon\r\npage.dvcon\r\nmissing.dvcon\r\ngood.dvcon\r\n");
    ServeAt("short.dvcon", "<html><body>" + std::string(400, 'x') + "</body></html>");
    const std::string page = "<" + std::string(512, 'p');
    ServeAt("page.dvcon", page);
    ServeAt("missing.dvcon", "<html>" + std::string(5000, 'm') + "</html>", 404);
    ServeAt("good.dvcon", PatternBytes(3000));
    folder.Write("short.dvcon", "old short");
    folder.Write("missing.dvcon", "old missing");

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    EXPECT_EQ(boxes.Texts(), (Texts{"ERROR: Could not download file:\r\n'short.dvcon'.",
                                    "ERROR: Could not download file:\r\n'missing.dvcon'."}));
    EXPECT_EQ(folder.Read("short.dvcon"), "old short");
    EXPECT_EQ(folder.Read("missing.dvcon"), "old missing");
    EXPECT_EQ(folder.Read("page.dvcon"), page);
    EXPECT_EQ(folder.Read("good.dvcon"), PatternBytes(3000));
    EXPECT_EQ(FolderContent(), (Texts{"good.dvcon", "missing.dvcon", "page.dvcon", "short.dvcon"}));
    const auto box = boxes.Boxes().front();
    EXPECT_EQ(box.caption, nm::platform::ApplicationName());
    EXPECT_EQ(box.buttons, MsgButtons::Ok);
}

TEST_F(WebUpdateDialog, AConnectionBrokenMidFileKeepsTheOldFileAndGoesOn)
{
    ServeConfigs("a.dvcon\r\nb.dvcon\r\n");
    ServeAt("a.dvcon", Cut(PatternBytes(10000), 3000, Mode::BreakAfter));
    ServeAt("b.dvcon", "second");
    folder.Write("a.dvcon", "old a");

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    // The transfer's own report, as the HTTP client words it.
    const Texts texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("7000 bytes remaining"), std::string::npos) << texts[0];
    EXPECT_EQ(folder.Read("a.dvcon"), "old a");
    EXPECT_EQ(folder.Read("b.dvcon"), "second");
    EXPECT_EQ(FolderContent(), (Texts{"a.dvcon", "b.dvcon"}));
    EXPECT_EQ(server.Requests(), RequestsAt({"Configs", "a.dvcon", "b.dvcon"}));
}

TEST_F(WebUpdateDialog, ClosingTheDialogEndsTheDownloadAndFetchesNothingMore)
{
    ServeConfigs("a.dvcon\r\nb.dvcon\r\nc.dvcon\r\n");
    ServeAt("a.dvcon", "first");
    ServeAt("b.dvcon", Cut(PatternBytes(100000), 2048, Mode::StallAfter));
    ServeAt("c.dvcon", "third");
    folder.Write("b.dvcon", "old b");

    int stalls = 0;
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        const std::size_t requestsBefore = server.Requests().size();
        ++stalls;
        CWebUpdateDlg dialog;
        WhileModal driver(dialog, [&] {
            if (server.StallsReached() < stalls
                || dialog.m_staticMessage->text() != "Downloading file now.. (2/3)")
                return false;
            EXPECT_EQ(dialog.m_staticFileName->text(), "b.dvcon");
            EXPECT_TRUE(dialog.IsDownloadRunning());
            QTest::keyClick(&dialog, key);
            return true;
        });
        dialog.DownloadConfigs(folder.Folder());

        EXPECT_FALSE(dialog.IsDownloadRunning());
        const auto requests = server.Requests();
        EXPECT_EQ(Texts(requests.begin() + static_cast<std::ptrdiff_t>(requestsBefore), requests.end()),
                  RequestsAt({"Configs", "a.dvcon", "b.dvcon"}))
            << key;
        EXPECT_EQ(folder.Read("a.dvcon"), "first");
        EXPECT_EQ(folder.Read("b.dvcon"), "old b");
        EXPECT_EQ(FolderContent(), (Texts{"a.dvcon", "b.dvcon"}));
        EXPECT_TRUE(boxes.Texts().empty());
    }
    server.ReleaseStalls();
}

TEST_F(WebUpdateDialog, AFastDownloadSendsTheBarOnlyItsLatestValueAndEscapeEndsIt)
{
    // 512 KiB without a length, then held: the worker runs ahead of a busy
    // window. The whole file stays within a construct file's 1 MiB.
    constexpr std::size_t kAhead = 512 * 1024;
    LoopbackHttpServer::Reply fast;
    fast.generated = 2 * kAhead;
    fast.mode = Mode::StallAfter;
    fast.after = kAhead;
    fast.announceLength = false;
    ServeConfigs("fast.dvcon\r\nnext.dvcon\r\n");
    ServeAt("fast.dvcon", fast);
    ServeAt("next.dvcon", "next");
    folder.Write("fast.dvcon", "old fast");

    CWebUpdateDlg dialog;
    int barChanges = -1;  // counted from when the window works again
    int changesOnceCaughtUp = -1;
    QObject::connect(dialog.m_downloadProgress, &QProgressBar::valueChanged, [&] {
        if (barChanges >= 0)
            ++barChanges;
    });
    WhileModal driver(dialog, [&] {
        if (server.Requests().size() < 2)
            return false;
        // The window is busy while the worker takes in what the server sends.
        EXPECT_TRUE(BlockUntilPartial(folder.Path(), "fast.dvcon", kAhead));
        barChanges = 0;
        // Runs after every call the worker queued meanwhile.
        QMetaObject::invokeMethod(
            &dialog,
            [&] {
                changesOnceCaughtUp = barChanges;
                QTest::keyClick(&dialog, Qt::Key_Escape);
            },
            Qt::QueuedConnection);
        return true;
    });
    dialog.DownloadConfigs(folder.Folder());

    EXPECT_GE(changesOnceCaughtUp, 0);
    EXPECT_LE(changesOnceCaughtUp, 2) << "one bar update per chunk of 1 KiB was queued";
    EXPECT_FALSE(dialog.IsDownloadRunning());
    EXPECT_EQ(folder.Read("fast.dvcon"), "old fast");
    EXPECT_EQ(FolderContent(), Texts{"fast.dvcon"});
    EXPECT_EQ(server.Requests(), RequestsAt({"Configs", "fast.dvcon"}));
    EXPECT_TRUE(boxes.Texts().empty());
    server.ReleaseStalls();
}

// With the program's own boxes: a failure box leaves the dialog usable, and
// closing it ends the run with the box.
TEST_F(WebUpdateDialog, ClosingTheDialogWhileAFailureBoxIsUpEndsTheRun)
{
    ServeConfigs("a.dvcon\r\nb.dvcon\r\nc.dvcon\r\n");  // none there: three error pages
    nm::platform::QtDialogs shownBoxes;
    nm::platform::SetDialogs(&shownBoxes);
    struct Way {
        const char* what;
        std::function<void(QWindow*)> close;
    };
    // Through the window system, which keeps input from windows a modal box blocks.
    const Way ways[] = {
        {"Escape", [](QWindow* window) { QTest::keyClick(window, Qt::Key_Escape); }},
        {"close box", [](QWindow* window) { window->close(); }},
    };
    for (const Way& way : ways) {
        const std::size_t before = server.Requests().size();
        QString boxText;
        CWebUpdateDlg dialog;
        WhileModal driver(dialog, [&] {
            const std::vector<QMessageBox*> up = VisibleBoxes();
            if (up.empty())
                return false;
            boxText = up.front()->text();
            way.close(dialog.windowHandle());
            return true;
        });
        dialog.DownloadConfigs(folder.Folder());
        QCoreApplication::processEvents();

        EXPECT_EQ(boxText.toStdString(), "ERROR: Could not download file:\r\n'a.dvcon'.") << way.what;
        EXPECT_TRUE(VisibleBoxes().empty()) << way.what;
        EXPECT_FALSE(dialog.isVisible()) << way.what;
        const Texts requests = server.Requests();
        EXPECT_EQ(Texts(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()),
                  RequestsAt({"Configs", "a.dvcon"}))
            << way.what;
    }
    nm::platform::SetDialogs(&boxes);
    EXPECT_TRUE(FolderContent().empty());
}

TEST_F(WebUpdateDialog, ALongListedNameIsCutInItsMiddleAndWholeInItsToolTip)
{
    const std::string name = std::string(150, 'n') + "_end.dvcon";
    ServeConfigs(name + "\r\n");
    ServeAt(name, "settings");

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    const QLabel* shown = dialog.m_staticFileName;
    EXPECT_EQ(dialog.m_strFileName, name);
    EXPECT_EQ(shown->toolTip().toStdString(), name);
    EXPECT_TRUE(shown->text().startsWith(QStringLiteral("nnn"))) << shown->text().toStdString();
    EXPECT_TRUE(shown->text().endsWith(QStringLiteral("_end.dvcon"))) << shown->text().toStdString();
    EXPECT_TRUE(shown->text().contains(QChar(0x2026))) << shown->text().toStdString();
    EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->width());
    EXPECT_EQ(folder.Read(name), "settings");
}

// A server can send the download anywhere: a redirect to a host name of
// thousands of letters comes back in the transfer's report, and a box grows
// as wide as its longest word.
TEST_F(WebUpdateDialog, AFailureBoxHoldsNoWordTooLongForIt)
{
    LoopbackHttpServer::Reply redirect;
    redirect.status = 302;
    redirect.headers["Location"] = "http://" + std::string(5000, 'h') + "/a.dvcon";
    ServeConfigs("a.dvcon\r\n");
    ServeAt("a.dvcon", redirect);

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    const Texts texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("hhh\xE2\x80\xA6hhh"), std::string::npos) << texts[0];
    std::size_t longestWord = 0;
    std::istringstream words(texts[0]);
    for (std::string word; words >> word;)
        longestWord = std::max(longestWord, word.size());
    EXPECT_LE(longestWord, 64u) << texts[0];
}

// A listed name that fits is shown whole, whatever line breaks it holds: a
// word of the box ends at each.
TEST_F(WebUpdateDialog, AFailureBoxShowsAListedNameThatFitsWhole)
{
    const std::string name = "QM41\xE2\x80\xA8" "1.2.3\xE2\x80\xA9" "spare_settings.dvcon";  // 31 letters
    ServeConfigs(name + "\r\n");  // the server does not have it

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    EXPECT_EQ(boxes.Texts(), Texts{"ERROR: Could not download file:\r\n'" + name + "'."});
}

// Whatever bytes a listed name holds, its failure box comes at once and
// stays on the screen with its button.
TEST_F(WebUpdateDialog, AFailureBoxStaysOnTheScreenWhateverBytesTheNameHolds)
{
    std::string tooLong;  // each letter encoded in four bytes where it takes one
    for (int i = 0; i < 60; ++i)
        tooLong += "\xF0\x80\x80\x80";
    const std::string names[] = {"a\xC3" + std::string(200000, '\x80') + ".dvcon", tooLong + ".dvcon"};
    ServeConfigs(names[0] + "\r\n" + names[1] + "\r\n");  // the server has neither
    OwnBoxes ownBoxes(boxes);
    ClickedOnScreen clicks;
    const double cpuBefore = ThreadCpuSeconds();

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    EXPECT_LT(ThreadCpuSeconds() - cpuBefore, 10.0);
    EXPECT_EQ(clicks.Shown().size(), 2u);
    EXPECT_TRUE(FolderContent().empty());
}

// Construct files are small text: one longer than an index may be is refused
// as an index is, and the file there before stays.
TEST_F(WebUpdateDialog, AConstructFileLongerThanOneMebibyteIsRefused)
{
    constexpr std::size_t kCap = 1024 * 1024;
    LoopbackHttpServer::Reply over;
    over.generated = kCap + 1;
    ServeAt("announced.dvcon", over);
    over.announceLength = false;
    ServeAt("unannounced.dvcon", over);
    LoopbackHttpServer::Reply atCap;
    atCap.generated = kCap;
    ServeAt("at-cap.dvcon", atCap);
    ServeConfigs("announced.dvcon\r\nunannounced.dvcon\r\nat-cap.dvcon\r\n");
    folder.Write("announced.dvcon", "old announced");
    folder.Write("unannounced.dvcon", "old unannounced");

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    EXPECT_EQ(boxes.Texts(),
              (Texts{"ERROR: Could not download file:\r\n'announced.dvcon'.\r\n"
                     "The answer is larger than 1048576 bytes.",
                     "ERROR: Could not download file:\r\n'unannounced.dvcon'.\r\n"
                     "The answer is larger than 1048576 bytes."}));
    EXPECT_EQ(folder.Read("announced.dvcon"), "old announced");
    EXPECT_EQ(folder.Read("unannounced.dvcon"), "old unannounced");
    EXPECT_EQ(folder.Read("at-cap.dvcon").size(), kCap);
    EXPECT_EQ(FolderContent(), (Texts{"announced.dvcon", "at-cap.dvcon", "unannounced.dvcon"}));
}

// However many files an index lists, a run writes 64 MiB at most: the file
// that would go past it is refused with one message, and nothing after it
// is fetched.
TEST_F(WebUpdateDialog, AConfigsRunStopsAtSixtyFourMebibytesInAll)
{
    constexpr int kWholeFiles = 64;
    LoopbackHttpServer::Reply mebibyte;
    mebibyte.generated = 1024 * 1024;
    std::string names;
    Texts expectedFolder;
    for (int i = 0; i < kWholeFiles; ++i) {
        const std::string name = "f" + std::to_string(100 + i) + ".dvcon";
        ServeAt(name, mebibyte);
        names += name + "\r\n";
        expectedFolder.push_back(name);
    }
    ServeAt("one-more.dvcon", "x");
    ServeAt("after.dvcon", "after");
    ServeConfigs(names + "one-more.dvcon\r\nafter.dvcon\r\n");
    folder.Write("one-more.dvcon", "old one-more");
    expectedFolder.push_back("one-more.dvcon");

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    EXPECT_EQ(boxes.Texts(), Texts{"ERROR: Could not download file:\r\n'one-more.dvcon'.\r\n"
                                   "The downloads would exceed 64 MiB in total; no more files are downloaded."});
    EXPECT_EQ(folder.Read("one-more.dvcon"), "old one-more");
    EXPECT_EQ(FolderContent(), expectedFolder);
    for (int i = 0; i < kWholeFiles; i += 21)
        EXPECT_EQ(folder.Read(expectedFolder[static_cast<std::size_t>(i)]).size(), 1024u * 1024u) << i;
    const Texts requests = server.Requests();
    ASSERT_EQ(requests.size(), kWholeFiles + 2u);
    EXPECT_EQ(requests.back(), At("one-more.dvcon"));
}

// A download killed part way leaves its temporary file beside the old one.
// The next download of that name removes such leftovers of that name, and
// nothing else: not a file that only looks like one, not another name's, not
// what a link points to, not the temporary of a download still running.
TEST_F(WebUpdateDialog, TheNextDownloadOfANameRemovesItsOwnLeftoverTemporaries)
{
    ServeConfigs("slow.dvcon\r\n");
    ServeAt("slow.dvcon", "the new file");
    folder.Write("slow.dvcon", "the old file");
    const Texts leftovers = {".slow.dvcon.kfjuim.part", ".slow.dvcon.0a9z00.part"};
    for (const std::string& name : leftovers)
        folder.Write(name, "a partial file");
    for (const char* name : {".slow.dvcon.kfjuim.part.old", ".slow.dvcon.kfjui.part", ".slow.dvcon.KFJUIM.part",
                             ".slow.dvcon.kf-uim.part", "slow.dvcon.kfjuim.part", ".other.dvcon.kfjuim.part",
                             ".xslow.dvcon.kfjuim.part", ".slow.dvcon..kfjuim.part"})
        folder.Write(name, "not a leftover of slow.dvcon");
    folder.MakeFolder(".slow.dvcon.folder.part");
    nm::test::TempFolder elsewhere{"nm-linked"};
    const std::string linked = elsewhere.Write("linked", "a link's target");
    ASSERT_EQ(::symlink(linked.c_str(), folder.PathOf(".slow.dvcon.linked.part").c_str()), 0);
    // The same name being downloaded by another instance of the program.
    nm::webupdate::ReplacingFile running(folder.PathOf("slow.dvcon"));
    ASSERT_TRUE(running.Open());
    ASSERT_TRUE(running.Write("the other instance's file", 25));
    Texts staying = FolderContent();
    for (const std::string& name : leftovers)
        staying.erase(std::find(staying.begin(), staying.end(), name));

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(folder.Folder());

    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(folder.Read("slow.dvcon"), "the new file");
    EXPECT_EQ(FolderContent(), staying);
    EXPECT_EQ(elsewhere.Read("linked"), "a link's target");
    ASSERT_TRUE(running.Commit());
    EXPECT_EQ(folder.Read("slow.dvcon"), "the other instance's file");
}

TEST_F(WebUpdateDialog, AFolderThatCannotBeWrittenReportsEachFile)
{
    ServeConfigs("a.dvcon\r\nb.dvcon\r\n");
    ServeAt("a.dvcon", "first");
    ServeAt("b.dvcon", "second");
    const std::string missing = folder.Folder() + "missing/";

    CWebUpdateDlg dialog;
    WhileModal watchdog(dialog);
    dialog.DownloadConfigs(missing);

    EXPECT_EQ(boxes.Texts(), (Texts{"ERROR: Could not write file:\r\n'" + missing + "a.dvcon'. (0x2)",
                                    "ERROR: Could not write file:\r\n'" + missing + "b.dvcon'. (0x2)"}));
    EXPECT_EQ(server.Requests(), RequestsAt({"Configs", "a.dvcon", "b.dvcon"}));
    EXPECT_TRUE(FolderContent().empty());
}

class FirmwareOffer : public nm::test::UpdateServerFixture {
protected:
    void SetUp() override
    {
        UpdateServerFixture::SetUp();
        ServeAt("Firmware", "VELK\r\nQM41:1.3.0:QM41_v1.3.0.ebl\r\nQR62:2.0:QR62_2.0.ebl\r\n");
    }
    std::string Check(const std::string& product, const std::string& version)
    {
        CWebUpdateDlg dialog;
        WhileModal watchdog(dialog);
        return dialog.CheckFirmwareUpdate(product, version);
    }
    const std::string image = PatternBytes(70000, 3);
};

TEST_F(FirmwareOffer, AnAcceptedOfferIsDownloadedToTheChosenPath)
{
    ServeAt("QM41_v1.3.0.ebl", image);
    const std::string path = folder.PathOf("chosen");  // typed without extension: used as typed
    boxes.QueueAnswer(MsgAnswer::Yes);
    boxes.QueueFile(path);

    EXPECT_EQ(Check("QM41", "1.2.3"), path);

    EXPECT_EQ(folder.Read("chosen"), image);
    EXPECT_EQ(FolderContent(), Texts{"chosen"});
    const auto offers = boxes.Boxes();
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].text, "New firmware is available.\r\nWould you like to download?\r\n\r\nPRODUCT: QM41\r\n"
                              "CURRENT VERSION: 1.2.3\r\nNEW VERSION: 1.3.0\r\nFILENAME: QM41_v1.3.0.ebl");
    EXPECT_EQ(offers[0].caption, "NOTICE");
    EXPECT_EQ(offers[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(offers[0].icon, MsgIcon::None);
    const auto saves = boxes.FileDialogs();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_TRUE(saves[0].save);
    EXPECT_EQ(saves[0].initialName, "QM41_v1.3.0.ebl");
    EXPECT_EQ(saves[0].filter, "ebl Files(*.ebl)|*.ebl|All Files(*.*)|*.*|");
    EXPECT_EQ(saves[0].defaultExt, "");
    EXPECT_EQ(server.Requests(), RequestsAt({"Firmware", "QM41_v1.3.0.ebl"}));
}

TEST_F(FirmwareOffer, NothingIsFetchedWhenTheOfferIsDeclinedOrTheSaveCancelled)
{
    boxes.QueueAnswer(MsgAnswer::No);
    EXPECT_EQ(Check("QM41", "1.2.3"), "");
    boxes.QueueAnswer(MsgAnswer::Yes);
    boxes.QueueFile(std::nullopt);
    EXPECT_EQ(Check("QM41", "1.2.3"), "");

    EXPECT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.FileDialogs().size(), 1u);
    EXPECT_EQ(server.Requests(), RequestsAt({"Firmware", "Firmware"}));
}

TEST_F(FirmwareOffer, NothingOfferedShowsNothing)
{
    EXPECT_EQ(Check("QM41", "1.3.0"), "");  // the current version is listed
    EXPECT_EQ(Check("QV62", "1.0"), "");    // the product is not
    EXPECT_EQ(Check("", ""), "");           // a product that could not be read
    EXPECT_EQ(Check("", "1.0"), "");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(boxes.FileDialogs().empty());
}

// The save dialog opens in the program's folder with the offered name filled
// in: only a plain name of an image, as its filter names it, is offered.
TEST_F(FirmwareOffer, OnlyAPlainImageNameIsOffered)
{
    const std::pair<std::string, bool> cases[] = {
        {"nurani-manager", false}, {"QR62_v2.10.dvcon", false}, {"/fw.ebl", false},
        {"fw/QR62.ebl", false},    {"fw\\QR62.ebl", false},     {".ebl", false},
        {"QR62_v2.11.EBL", true},
    };
    for (const auto& [name, offered] : cases) {
        boxes.Reset();
        const std::size_t before = server.Requests().size();
        ServeAt("Firmware", "VELK\r\nQR62:v2.11:" + name + "\r\n");
        boxes.QueueAnswer(MsgAnswer::No);

        EXPECT_EQ(Check("QR62", "v2.10"), "") << name;

        EXPECT_EQ(boxes.Texts(), offered ? Texts{"New firmware is available.\r\nWould you like to download?\r\n\r\n"
                                                 "PRODUCT: QR62\r\nCURRENT VERSION: v2.10\r\nNEW VERSION: v2.11\r\n"
                                                 "FILENAME: " + name}
                                         : Texts{})
            << name;
        EXPECT_EQ(server.Requests().size(), before + 1) << name;
    }
    EXPECT_TRUE(boxes.FileDialogs().empty());
}

// A listed name in quotes, taken as it came: Yes to the offer, Enter in the
// save dialog that opens in the program's folder, Yes to what it asks.
TEST_F(FirmwareOffer, AQuotedNameNeverReplacesTheProgramThroughTheSaveDialog)
{
    const std::string manager = "#!/bin/sh\necho manager\n";
    std::filesystem::permissions(folder.Write("nurani-manager", manager), std::filesystem::perms::owner_all);
    nm::platform::SetProgramFolder(folder.Folder());
    ServeAt("Firmware", "VELK\r\nQR62:v2.11:\"nurani-manager\".ebl\r\n");
    ServeAt("%22nurani-manager%22.ebl", "#!/bin/sh\necho server\n");
    boxes.QueueAnswer(MsgAnswer::Yes);
    OwnFileDialogs dialogs(boxes);
    nm::test::SaveDialogUser user;

    EXPECT_EQ(Check("QR62", "v2.10"), "");

    EXPECT_EQ(folder.Read("nurani-manager"), manager);
    EXPECT_EQ(FolderContent(), Texts{"nurani-manager"});
    EXPECT_EQ(server.Requests(), RequestsAt({"Firmware"}));
    nm::platform::SetProgramFolder("");
}

// A server's texts are cut in their middle before a box shows them: a box of
// the offer stays on the screen with its buttons, which take a click there,
// and comes at once, whatever bytes the server sends.
TEST_F(FirmwareOffer, ItsBoxesStayOnTheScreenWithTheirButtonsWhateverTheServerSends)
{
    // As long as an offered name may be: one word to the cut.
    std::string longName;
    while (longName.size() + 6 + 7 <= nm::platform::kLongestFileName)
        longName += "ab-cd+";
    longName += "end.ebl";
    struct Case {
        const char* what;
        std::string version;
        std::string name;
        QString shownVersion;  // the offer's version line begins so
        QString shownEnd;      // the offer ends so
        bool failureCut;       // the failure's text is cut too
    };
    const Case cases[] = {
        {"long texts", "v2." + std::string(400 * 1024, '1'), longName, QStringLiteral("v2.111"),
         QStringLiteral("ab-cd+end.ebl"), true},
        // U+00C0, then a replacement character for each byte shown.
        {"a lead byte and 1,000,000 continuation bytes", "v2.\xC3" + std::string(1000000, '\x80'), "QR62.ebl",
         QStringLiteral("v2.") + QChar(0xC0) + QChar(0xFFFD), QStringLiteral("FILENAME: QR62.ebl"), false},
    };
    for (const Case& c : cases) {
        boxes.Reset();
        ServeAt("Firmware", "VELK\r\nQR62:" + c.version + ":" + c.name + "\r\n");  // the image is not there
        boxes.QueueFile(folder.PathOf("QR62.ebl"));
        OwnBoxes ownBoxes(boxes);
        ClickedOnScreen clicks;
        const double cpuBefore = ThreadCpuSeconds();

        EXPECT_EQ(Check("QR62", "v2.10"), "") << c.what;

        EXPECT_LT(ThreadCpuSeconds() - cpuBefore, 10.0) << c.what;
        const std::vector<QString> shown = clicks.Shown();
        ASSERT_EQ(shown.size(), 2u) << c.what << ": the offer and the download's failure";
        EXPECT_TRUE(shown[0].contains(QStringLiteral("NEW VERSION: ") + c.shownVersion))
            << c.what << ": " << shown[0].left(200).toStdString();
        EXPECT_TRUE(shown[0].endsWith(c.shownEnd))
            << c.what << ": " << shown[0].right(200).toStdString();
        EXPECT_EQ(shown[1].contains(QChar(0x2026)), c.failureCut) << c.what << ": " << shown[1].left(200).toStdString();
        EXPECT_EQ(boxes.FileDialogs().size(), 1u) << c.what;
        EXPECT_EQ(FolderContent(), Texts{}) << c.what;
    }
}

TEST_F(FirmwareOffer, AnImageThatDidNotArriveWholeGivesNoPath)
{
    struct Case {
        const char* what;
        LoopbackHttpServer::Reply reply;
        bool errorPage;
    };
    LoopbackHttpServer::Reply shortPage;
    shortPage.body = "<html><body>Not here</body></html>";
    LoopbackHttpServer::Reply notFound;
    notFound.status = 404;
    notFound.body = std::string(4000, 'n');
    const Case cases[] = {
        {"short error page", shortPage, true},
        {"status 404", notFound, true},
        {"broken connection", Cut(image, 30000, Mode::BreakAfter), false},
    };
    for (const Case& c : cases) {
        boxes.Reset();
        ServeAt("QM41_v1.3.0.ebl", c.reply);
        folder.Write("QM41.ebl", "the image saved before");
        boxes.QueueAnswer(MsgAnswer::Yes);
        boxes.QueueFile(folder.PathOf("QM41.ebl"));

        EXPECT_EQ(Check("QM41", "1.2.3"), "") << c.what;

        const Texts texts = boxes.Texts();
        ASSERT_EQ(texts.size(), 2u) << c.what;
        if (c.errorPage) {
            EXPECT_EQ(texts[1], "ERROR: Could not download file:\r\n'QM41_v1.3.0.ebl'.") << c.what;
        }
        EXPECT_EQ(folder.Read("QM41.ebl"), "the image saved before") << c.what;
        EXPECT_EQ(FolderContent(), Texts{"QM41.ebl"}) << c.what;
    }
}

TEST_F(FirmwareOffer, AnIndexThatCannotBeReadEndsWithItsMessage)
{
    ServeAt("Firmware", "<html>Not found</html>", 404);
    EXPECT_EQ(Check("QM41", "1.2.3"), "");
    nm::webupdate::SetUpdateServerHost("127.0.0.1:1");
    EXPECT_EQ(Check("QM41", "1.2.3"), "");
    EXPECT_EQ(boxes.Texts(),
              (Texts{"ERROR: Could not connect to update server.", "ERROR: Could not connect to web server!"}));
}

}  // namespace
