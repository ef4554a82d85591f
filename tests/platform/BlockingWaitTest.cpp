// A blocking wait on the GUI thread: what the handler set is on screen while
// it blocks, nothing else runs meanwhile, and input given during the wait
// never acts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>

#include "WaitProbes.h"
#include "platform/BlockingWait.h"
#include "platform/QtBlockingWait.h"
#include "platform/Sleep.h"

using nm::platform::BlockingWait;

namespace {

// Tells when it is gone.
class Doomed : public QObject {
public:
    explicit Doomed(std::atomic<bool>& gone) : m_gone(gone) {}
    ~Doomed() override { m_gone = true; }

private:
    std::atomic<bool>& m_gone;
};

class BlockingWaitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 120);
        label = new QLabel(QStringLiteral("Idle"), &window);
        label->setGeometry(10, 10, 280, 20);
        button = new QPushButton(QStringLiteral("Go"), &window);
        button->setGeometry(10, 40, 80, 25);
        button->setFocusPolicy(Qt::NoFocus);  // typed keys go to the edit box
        edit = new QLineEdit(&window);
        edit->setGeometry(10, 75, 200, 25);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        paints.Watch(label);
        paints.Watch(button);
    }
    void TearDown() override { nm::platform::SetBlockingWaitObserver({}); }

    // Blocks the GUI thread as a handler does, until look has run on another thread.
    static void WaitWhile(const std::function<void()>& look)
    {
        std::latch looked(1);
        std::thread watcher([&] {
            look();
            looked.count_down();
        });
        {
            BlockingWait wait;
            looked.wait();
        }
        watcher.join();
    }

    std::unique_ptr<QKeyEvent> Key(Qt::Key key, const char* text)
    {
        return std::make_unique<QKeyEvent>(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
    }

    QWidget window;
    QLabel* label = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* edit = nullptr;
    nm::test::PaintLog paints;
    int clicks = 0;
};

TEST_F(BlockingWaitTest, WhatWasSetIsOnScreenWhileItWaitsAndNothingElseRuns)
{
    std::atomic<bool> timerRan{false};
    std::atomic<bool> queuedRan{false};
    std::atomic<bool> doomedGone{false};
    QTimer::singleShot(0, [&] { timerRan = true; });
    QMetaObject::invokeMethod(&window, [&] { queuedRan = true; }, Qt::QueuedConnection);
    (new Doomed(doomedGone))->deleteLater();

    label->setText(QStringLiteral("Working..."));
    button->setEnabled(false);
    bool onScreen = false;
    bool othersHeld = false;
    WaitWhile([&] {
        onScreen = paints.AwaitPaintedBusy(
            {{label, QStringLiteral("Working..."), true}, {button, QStringLiteral("Go"), false}},
            std::chrono::seconds(5));
        othersHeld = !timerRan && !queuedRan && !doomedGone;
    });
    EXPECT_TRUE(onScreen) << "the new text and the disabled button, with the busy cursor, were not painted";
    EXPECT_TRUE(othersHeld) << "a timer, a queued call or a deferred delete ran inside the handler";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan && queuedRan && doomedGone; }));
}

TEST_F(BlockingWaitTest, InputGivenDuringTheWaitIsDroppedAndInputAfterItActs)
{
    QWindow* handle = window.windowHandle();
    nm::test::WindowClicks during(button, 2);
    auto typed = Key(Qt::Key_X, "x");
    WaitWhile([&] {
        during.Post();
        QCoreApplication::postEvent(handle, typed.release());
    });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(edit->text(), QString());

    nm::test::WindowClicks after(button, 1);
    after.Post();
    QCoreApplication::postEvent(handle, Key(Qt::Key_Y, "y").release());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(edit->text(), QStringLiteral("y"));
}

// A tab row changes its page on the press and counts its click on the
// release; a handler that waits in between must not cost the click.
TEST_F(BlockingWaitTest, AClickBegunBeforeTheWaitIsEndedByItsRelease)
{
    QWindow* handle = window.windowHandle();
    const QPointF local = button->mapTo(&window, button->rect().center());
    const QPointF global = window.mapToGlobal(local);
    QCoreApplication::postEvent(handle, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(button->isDown());
    auto release = std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                 Qt::NoButton, Qt::NoModifier);
    WaitWhile([&] { QCoreApplication::postEvent(handle, release.release()); });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isDown());
}

TEST_F(BlockingWaitTest, OnlyTheOutermostWaitOfTheGuiThreadCounts)
{
    int begun = 0;
    nm::platform::SetBlockingWaitObserver([&] { ++begun; });
    {
        BlockingWait outer;
        nm::platform::SleepMs(1);
        nm::platform::SleepMs(1);
    }
    EXPECT_EQ(begun, 1);
    std::thread([] { nm::platform::SleepMs(1); }).join();
    EXPECT_EQ(begun, 1) << "a worker's wait";
}

}  // namespace
