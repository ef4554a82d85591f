// A blocking wait on the GUI thread: what the handler set is on screen while
// it blocks, nothing else runs meanwhile, and input given during the wait
// never acts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QtGui/qpa/qwindowsysteminterface.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>
#include <tuple>

#include "WaitProbes.h"
#include "platform/BlockingWait.h"
#include "platform/QtBlockingWait.h"
#include "platform/Sleep.h"

using nm::platform::BlockingWait;
using nm::test::WaitWhile;

namespace {

// Tells when it is gone.
class Doomed : public QObject {
public:
    // Sets the flag from its destructor, so the test can tell whether its deleteLater has run.
    explicit Doomed(std::atomic<bool>& gone) : m_gone(gone) {}
    ~Doomed() override { m_gone = true; }

private:
    std::atomic<bool>& m_gone;
};

// Fixture: a shown, active window with a label, a button that counts clicks and an edit box, with
// the label's and button's paints logged.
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
        // Input tests need the window active; a fatal failure here skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        paints.Watch(label);
        paints.Watch(button);
    }
    // Restores the default observer, so an observer capturing a test's locals does not outlive
    // that test.
    void TearDown() override { nm::platform::SetBlockingWaitObserver({}); }


    // Returned as unique_ptr so the event is freed if it is never posted; postEvent takes
    // ownership of the released pointer.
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

// Three kinds of deferred work are queued before the wait: a zero timer, a queued call and a
// deleteLater.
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
    // The checks run inside WaitWhile and are stored, then asserted once it has returned.
    WaitWhile([&] {
        onScreen = paints.AwaitPaintedBusy(
            {{label, QStringLiteral("Working..."), true}, {button, QStringLiteral("Go"), false}},
            std::chrono::seconds(5));
        // Read at the moment of the check, so all three false shows none of the queued work had
        // run yet.
        othersHeld = !timerRan && !queuedRan && !doomedGone;
    });
    EXPECT_TRUE(onScreen) << "the new text and the disabled button, with the busy cursor, were not painted";
    EXPECT_TRUE(othersHeld) << "a timer, a queued call or a deferred delete ran inside the handler";
    // No override cursor is left behind after the wait.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The deferred work was only held back and runs once control is back in the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan && queuedRan && doomedGone; }));
}

// A click and a key posted inside the wait are dropped even though the posted events are delivered
// afterwards; the same input after the wait acts.
TEST_F(BlockingWaitTest, InputGivenDuringTheWaitIsDroppedAndInputAfterItActs)
{
    QWindow* handle = window.windowHandle();
    nm::test::WindowClicks during(button, 2);
    auto typed = Key(Qt::Key_X, "x");
    WaitWhile([&] {
        during.Post();
        // release() hands the event to Qt's queue and leaves the unique_ptr empty.
        QCoreApplication::postEvent(handle, typed.release());
    });
    // Delivering posted events by hand shows the input was dropped, not simply left undelivered.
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
    // The press must have landed, so the later single click can come only from the release.
    ASSERT_TRUE(button->isDown());
    auto release = std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                 Qt::NoButton, Qt::NoModifier);
    // Only the release is posted during the wait.
    WaitWhile([&] { QCoreApplication::postEvent(handle, release.release()); });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isDown());
}

// Input of every kind, taking the window system's way into Qt: shortcut
// matching for keys, the mouse made of a touch no control takes. Input that
// arrives while the GUI thread blocks is held and reaches Qt once the wait
// ends, all of it before anything posted after the wait.
enum class Kind { Click, SpaceKey, CtrlShortcut, F10, Mnemonic, TouchTap, Touch, TouchCancel, Pen };
// BegunBefore runs the gesture's first half before a wait and its second half after; During runs
// the whole gesture after a wait's end.
enum class When { During, BegunBefore };

// Lets gtest print the parameter and CaseName build names; the array is indexed by the enum value,
// so its order must follow Kind.
void PrintTo(Kind kind, std::ostream* out)
{
    static const char* const names[] = {"Click",    "SpaceKey", "CtrlShortcut", "F10", "Mnemonic",
                                        "TouchTap", "Touch",    "TouchCancel",  "Pen"};
    *out << names[static_cast<int>(kind)];
}
void PrintTo(When when, std::ostream* out)
{
    *out << (when == When::During ? "GivenDuringTheWait" : "BegunBeforeTheWait");
}

// Follows touches itself, as a touch-aware control does.
class TouchPad final : public QWidget {
public:
    // With this attribute the widget receives touch events; returning true on TouchBegin accepts
    // the sequence, so its update, end or cancel come back here.
    explicit TouchPad(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_AcceptTouchEvents); }
    bool down = false;
    int ended = 0;
    int cancelled = 0;

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::TouchBegin: down = true; return true;
        case QEvent::TouchUpdate: return true;
        case QEvent::TouchEnd: down = false; ++ended; return true;
        case QEvent::TouchCancel: down = false; ++cancelled; return true;
        default: return QWidget::event(event);
        }
    }
};

class PenPad final : public QWidget {
public:
    using QWidget::QWidget;
    bool down = false;
    int strokes = 0;

protected:
    // std::exchange counts a stroke only for a release after a press this pad saw, so a release
    // whose press was dropped adds nothing.
    void tabletEvent(QTabletEvent* event) override
    {
        if (event->type() == QEvent::TabletPress)
            down = true;
        else if (event->type() == QEvent::TabletRelease && std::exchange(down, false))
            ++strokes;
        // Accepting keeps Qt from turning the tablet event into a mouse event.
        event->accept();
    }
};

// Fixture for input taken the window system's way: a clicking button, a mnemonic label for the
// edit box, a touch pad, a pen pad and Ctrl+G and F10 shortcuts that count activations.
class InputWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 200);
        button = new QPushButton(QStringLiteral("Go"), &window);
        button->setGeometry(10, 10, 80, 25);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        auto* label = new QLabel(QStringLiteral("&Name"), &window);
        label->setGeometry(10, 45, 50, 25);
        edit = new QLineEdit(&window);
        edit->setGeometry(60, 45, 120, 25);
        // With the buddy set, Alt+N moves focus to the edit box, which is how the Mnemonic gesture
        // counts as done.
        label->setBuddy(edit);
        touchPad = new TouchPad(&window);
        touchPad->setGeometry(200, 10, 90, 90);
        penPad = new PenPad(&window);
        penPad->setGeometry(300, 10, 90, 90);
        QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), &window), &QShortcut::activated,
                         [this] { ++shortcuts; });
        QObject::connect(new QShortcut(QKeySequence(Qt::Key_F10), &window), &QShortcut::activated,
                         [this] { ++menuKeys; });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Focus starts on the button, so Space presses it and the mnemonic's move to the edit box
        // can be seen.
        button->setFocus();
        handle = window.windowHandle();
    }

    // done() is compared with 0 or 1, so each gesture must raise its counter by one when it
    // completes.
    struct Gesture {
        std::function<void()> begin;
        std::function<void()> end;
        std::function<int()> done;  // gestures that acted to their end
        std::function<bool()> held;  // begun and not yet ended, as the control sees it
    };

    // Input given while the GUI thread blocks is held by the window system
    // and handed to Qt as the wait ends: a wait followed at once by input
    // stands for any wait with that input given during it.
    static void AWaitEnds() { BlockingWait wait; }

    // Keyboard shortcuts and the mnemonic have no pressed state a control shows, so their held is
    // never.
    Gesture For(Kind kind)
    {
        const auto never = [] { return false; };
        switch (kind) {
        case Kind::Click:
            return {[this] { QTest::mousePress(handle, Qt::LeftButton, {}, Centre(button)); },
                    [this] { QTest::mouseRelease(handle, Qt::LeftButton, {}, Centre(button)); },
                    [this] { return clicks; }, [this] { return button->isDown(); }};
        case Kind::SpaceKey:
            return {[this] { Key(QEvent::KeyPress, Qt::Key_Space, {}, QStringLiteral(" ")); },
                    [this] { Key(QEvent::KeyRelease, Qt::Key_Space, {}, QStringLiteral(" ")); },
                    [this] { return clicks; }, [this] { return button->isDown(); }};
        case Kind::CtrlShortcut:
            return {[this] { Key(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07")); },
                    [this] { Key(QEvent::KeyRelease, Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07")); },
                    [this] { return shortcuts; }, never};
        case Kind::F10:
            return {[this] { Key(QEvent::KeyPress, Qt::Key_F10, {}, {}); },
                    [this] { Key(QEvent::KeyRelease, Qt::Key_F10, {}, {}); }, [this] { return menuKeys; }, never};
        case Kind::Mnemonic:
            return {[this] { Key(QEvent::KeyPress, Qt::Key_N, Qt::AltModifier, QStringLiteral("n")); },
                    [this] { Key(QEvent::KeyRelease, Qt::Key_N, Qt::AltModifier, QStringLiteral("n")); },
                    [this] { return edit->hasFocus() ? 1 : 0; }, never};
        case Kind::TouchTap:
            return {[this] { Touch().press(0, Centre(button)).commit(false); },
                    [this] { Touch().release(0, Centre(button)).commit(false); }, [this] { return clicks; },
                    [this] { return button->isDown(); }};
        case Kind::Touch:
            return {[this] { Touch().press(0, Centre(touchPad)).commit(false); },
                    [this] { Touch().release(0, Centre(touchPad)).commit(false); },
                    [this] { return touchPad->ended; }, [this] { return touchPad->down; }};
        case Kind::TouchCancel:
            return {[this] { Touch().press(0, Centre(touchPad)).commit(false); },
                    [this] {
                        QWindowSystemInterface::handleTouchCancelEvent<QWindowSystemInterface::SynchronousDelivery>(
                            handle, TouchScreen());
                    },
                    [this] { return touchPad->cancelled; }, [this] { return touchPad->down; }};
        case Kind::Pen:
            return {[this] { PenAt(Centre(penPad), Qt::LeftButton); }, [this] { PenAt(Centre(penPad), Qt::NoButton); },
                    [this] { return penPad->strokes; }, [this] { return penPad->down; }};
        }
        // Only reached for a value outside Kind; calling the empty functions would throw
        // std::bad_function_call.
        return {};
    }

    // In window coordinates, as the window-handle input functions take them.
    QPoint Centre(const QWidget* widget) const { return widget->mapTo(&window, widget->rect().center()); }

    // QTest's own way in for keys, without the event processing QTest does
    // after every key, which would let the wait's end come round between a
    // modifier and its key.
    void Key(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
    {
        qt_handleKeyEvent(handle, type, key, modifiers, text);
    }

    static QPointingDevice* TouchScreen()
    {
        // One touch device for the process, created on first use and reused by every test.
        static QPointingDevice* device = QTest::createTouchDevice();
        return device;
    }
    QTest::QTouchEventSequence Touch() { return QTest::touchEvent(handle, TouchScreen(), false); }

    // QTest has no pen: the window system's entry, handled at once.
    void PenAt(QPoint local, Qt::MouseButtons buttons)
    {
        // Created and registered once per process, on the first pen event.
        static QPointingDevice* pen = [] {
            auto* device = new QPointingDevice(QStringLiteral("pen"), 7, QInputDevice::DeviceType::Stylus,
                                               QPointingDevice::PointerType::Pen,
                                               QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                                               1, 1);
            QWindowSystemInterface::registerInputDevice(device);
            return device;
        }();
        // Pressure 0.5 while a button is down and 0 with none, so NoButton gives the release.
        QWindowSystemInterface::handleTabletEvent(handle, pen, local, handle->mapToGlobal(local), buttons,
                                                  buttons ? 0.5 : 0.0, 0, 0, 0, 0, 0, Qt::NoModifier);
        QWindowSystemInterface::flushWindowSystemEvents();
    }

    QWidget window;
    QWindow* handle = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* edit = nullptr;
    TouchPad* touchPad = nullptr;
    PenPad* penPad = nullptr;
    int clicks = 0;
    int shortcuts = 0;
    int menuKeys = 0;
};

// Combined below over every Kind and both When values: 18 cases.
class InputAcrossAWaitTest : public InputWindowTest, public ::testing::WithParamInterface<std::tuple<Kind, When>> {};

TEST_P(InputAcrossAWaitTest, ActsOnlyWhereItBeganBeforeTheWait)
{
    const auto [kind, when] = GetParam();
    const Gesture gesture = For(kind);
    if (when == When::BegunBefore) {
        gesture.begin();
        // The press must take: either the control is held, or the gesture already acted on its
        // press, as shortcuts and the mnemonic do.
        ASSERT_TRUE(gesture.held() || gesture.done() == 1) << "the gesture did not begin";
        AWaitEnds();
        gesture.end();
        QCoreApplication::processEvents();
        EXPECT_EQ(gesture.done(), 1) << "the end of a gesture begun before the wait was dropped";
        EXPECT_FALSE(gesture.held()) << "the control is left pressed";
        return;
    }
    // Input given right after a wait ends stands for input given during it.
    AWaitEnds();
    gesture.begin();
    gesture.end();
    QCoreApplication::processEvents();
    EXPECT_EQ(gesture.done(), 0) << "input given during the wait acted";
    EXPECT_FALSE(gesture.held());
    // Once the wait's end has come round, the same input acts.
    gesture.begin();
    gesture.end();
    EXPECT_EQ(gesture.done(), 1);
    EXPECT_FALSE(gesture.held());
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Kind, When>>& info)
{
    // Joins the two printed values, for example ClickGivenDuringTheWait or PenBegunBeforeTheWait.
    return ::testing::PrintToString(std::get<0>(info.param)) + ::testing::PrintToString(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndTimes, InputAcrossAWaitTest,
    ::testing::Combine(::testing::Values(Kind::Click, Kind::SpaceKey, Kind::CtrlShortcut, Kind::F10, Kind::Mnemonic,
                                         Kind::TouchTap, Kind::Touch, Kind::TouchCancel, Kind::Pen),
                       ::testing::Values(When::During, When::BegunBefore)),
    CaseName);

// Once the first key of a sequence has matched, the next is matched against
// the shortcuts with no window asked first.
TEST_F(InputWindowTest, TheLastKeyOfAShortcutSequenceGivenDuringTheWaitIsDropped)
{
    int sequences = 0;
    QObject::connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+K, Ctrl+L")), &window), &QShortcut::activated,
                     [&] { ++sequences; });
    Key(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0B"));
    Key(QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0B"));
    // The wait falls between the first and the last key of the sequence.
    AWaitEnds();
    Key(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier, QStringLiteral("\x0C"));
    Key(QEvent::KeyRelease, Qt::Key_L, Qt::ControlModifier, QStringLiteral("\x0C"));
    QCoreApplication::processEvents();
    // The last key was dropped, so the sequence never completed.
    EXPECT_EQ(sequences, 0);

    // With no wait between them, the two presses complete the sequence at once.
    Key(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0B"));
    Key(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier, QStringLiteral("\x0C"));
    EXPECT_EQ(sequences, 1);
}

TEST_F(BlockingWaitTest, OnlyTheOutermostWaitOfTheGuiThreadCounts)
{
    int begun = 0;
    // The observer is called when a wait begins.
    nm::platform::SetBlockingWaitObserver([&] { ++begun; });
    {
        BlockingWait outer;
        // Sleeps inside the outer wait are nested waits and add nothing to the count.
        nm::platform::SleepMs(1);
        nm::platform::SleepMs(1);
    }
    EXPECT_EQ(begun, 1);
    // A sleep on another thread is not a wait of the GUI thread, so the count stays 1.
    std::thread([] { nm::platform::SleepMs(1); }).join();
    EXPECT_EQ(begun, 1) << "a worker's wait";
}

}  // namespace
