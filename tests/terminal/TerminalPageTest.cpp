#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QClipboard>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AccessibilityBridge.h"
#include "ModuleSimulator.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "link/ModuleSession.h"
#include "platform/Dialogs.h"
#include "terminal/CEditChar.h"
#include "terminal/CEditCharAccessible.h"
#include "terminal/CTerminalDlg.h"
#include "terminal/TranscriptFile.h"

namespace {

namespace fs = std::filesystem;
constexpr int kDeadlineMs = 10000;

// The page on a real link: the link holds the slave of a pseudo-terminal and
// the test plays the module on its master side.
class TerminalPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[128] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        slavePath = name;
        ASSERT_TRUE(session.OpenLink(slavePath, 115200, 0, 8, 0, FLOW_NONE));
        session.SetNotifyTerminal(1);
        page = std::make_unique<CTerminalDlg>(session);
        page->show();
    }

    void TearDown() override
    {
        session.CloseLink();
        page.reset();
        ::close(master);
        ::close(slave);
    }

    // Sends bytes from the module and waits until the page has taken them.
    void Receive(const std::string& bytes)
    {
        const auto before = page->ReceivedCount();
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->ReceivedCount() >= before + bytes.size(); }, kDeadlineMs))
            << "the page took " << page->ReceivedCount() - before << " of " << bytes.size();
    }

    // Everything the link has sent up to now: a marker written last on the
    // same thread ends the bytes, so nothing is awaited on a guess.
    std::string Wire()
    {
        const char marker = '\x7f';
        EXPECT_EQ(session.Write(&marker, 1), 1);
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        while (got.empty() || got.back() != marker) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no marker after " << got.size() << " bytes";
                return got;
            }
            pollfd in{master, POLLIN, 0};
            ::poll(&in, 1, 50);
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
        }
        got.pop_back();
        return got;
    }

    // The widget's text with its line breaks as CR LF, one byte a character.
    std::string Shown() const
    {
        std::string text;
        for (const QChar c : page->m_edit->toPlainText()) {
            if (c == QLatin1Char('\n'))
                text += "\r\n";
            else
                text.push_back(static_cast<char>(c.unicode()));
        }
        return text;
    }

    // Bytes put in the receive ring, as the reader puts what arrives, through
    // a lease of the link.
    void PutInRing(const std::string& bytes)
    {
        nm::link::LinkLease lease = session.TryTakeLease();
        ASSERT_TRUE(lease);
        ASSERT_TRUE(lease.Link().m_rxRing.Append(bytes.data(), static_cast<int>(bytes.size())));
    }

    // Bytes held in the receive ring, seen through a lease of the link.
    int RingCount()
    {
        nm::link::LinkLease lease = session.TryTakeLease();
        return lease ? lease.Link().m_rxRing.GetCount() : -1;
    }

    int master = -1;
    int slave = -1;
    std::string slavePath;
    nm::link::ModuleSession session;
    std::unique_ptr<CTerminalDlg> page;
};

struct Step {
    enum Kind { Rx, Key, Hexa, Ascii, Clear, Echo } kind;
    std::string bytes;
    int key = 0;
};
Step Rx(std::string bytes) { return {Step::Rx, std::move(bytes)}; }
Step Key(int key) { return {Step::Key, {}, key}; }
Step Hexa() { return {Step::Hexa, {}}; }
Step Ascii() { return {Step::Ascii, {}}; }
Step Clear() { return {Step::Clear, {}}; }
Step Echo() { return {Step::Echo, {}}; }

struct ScreenCase {
    const char* name;
    std::vector<Step> steps;
    std::string shown;
    std::string wire;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

const std::string k41x8 = "41 41 41 41 41 41 41 41   ";

class TerminalScreenThroughLink : public TerminalPage, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(TerminalScreenThroughLink, ShowsAndSendsTheExpectedBytes)
{
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
        case Step::Rx: Receive(step.bytes); break;
        case Step::Key: QTest::keyClick(page->m_edit, static_cast<Qt::Key>(step.key)); break;
        case Step::Hexa: page->m_radioHexa->click(); break;
        case Step::Ascii: page->m_radioAscii->click(); break;
        case Step::Clear: page->m_buttonClearScreen->click(); break;
        case Step::Echo: page->m_checkLocalEcho->click(); break;
        }
    }
    EXPECT_EQ(Shown(), GetParam().shown);
    EXPECT_EQ(page->Text(), GetParam().shown);
    EXPECT_EQ(Wire(), GetParam().wire);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalScreenThroughLink,
    ::testing::Values(
        ScreenCase{"AsciiLineBreaks", {Rx("AB\r\nD")}, "AB\r\nD", ""},
        ScreenCase{"AsciiLoneCrShowsNothing", {Rx("A\rB")}, "AB", ""},
        ScreenCase{"AsciiBackspaceRemovesLastChar", {Rx("ABC\b")}, "AB", ""},
        ScreenCase{"AsciiBackspaceOnEmptyLine", {Rx("X\n\b"), Rx("\b")}, "X\r\n", ""},
        ScreenCase{"AsciiHighBytesAreOneCharEach", {Rx("\xE9\xFF")}, "\xE9\xFF", ""},
        ScreenCase{"HexaRowOfSixteen", {Hexa(), Rx(std::string(17, 'A'))}, k41x8 + "41 41 41 41 41 41 41 41 \r\n41 ", ""},
        ScreenCase{"HexaShowsBsAndCr", {Hexa(), Rx("\b\r\n")}, "08 0D 0A ", ""},
        ScreenCase{"HexaCountGoesOnAfterClear",
                   {Hexa(), Rx("AAAAA"), Clear(), Rx(std::string(11, 'A'))},
                   "41 41 41   41 41 41 41 41 41 41 41 \r\n", ""},
        ScreenCase{"HexaClickedTwiceMidRow",
                   {Hexa(), Rx("AAA"), Hexa(), Rx("AAAAAA")},
                   "41 41 41 \r\n41 41 41 41 41   41 ", ""},
        ScreenCase{"HexaStartsOnItsOwnLine", {Rx("AB"), Hexa(), Rx("A")}, "AB\r\n41 ", ""},
        ScreenCase{"AsciiClickResetsTheCount",
                   {Hexa(), Rx("AAAAA"), Ascii(), Hexa(), Rx(std::string(9, 'A'))},
                   "41 41 41 41 41 \r\n" + k41x8 + "41 ", ""},
        ScreenCase{"TypedWithoutEchoIsOnlySent", {Key(Qt::Key_A), Key(Qt::Key_Return)}, "", "a\r"},
        ScreenCase{"TypedInHexaWithoutEchoLeavesTheCount",
                   {Hexa(), Key(Qt::Key_A), Rx("A")}, "41 ", "a"},
        ScreenCase{"EchoHexa", {Echo(), Hexa(), Key(Qt::Key_A)}, "61 ", "a"},
        ScreenCase{"EchoAsciiEnterBreaksTheLine", {Echo(), Key(Qt::Key_A), Key(Qt::Key_Return)}, "a\r\n", "a\r"},
        ScreenCase{"EchoBackspace", {Echo(), Key(Qt::Key_A), Key(Qt::Key_B), Key(Qt::Key_Backspace)}, "a", "ab\b"},
        ScreenCase{"EchoBackspaceOnEmptyLineStillSends",
                   {Echo(), Key(Qt::Key_Return), Key(Qt::Key_Backspace)}, "\r\n", "\r\b"},
        ScreenCase{"EchoSharesTheHexCount",
                   {Echo(), Hexa(), Rx(std::string(15, 'A')), Key(Qt::Key_A), Rx("A")},
                   k41x8 + "41 41 41 41 41 41 41 61 \r\n41 ", "a"},
        ScreenCase{"EchoToggledOffAgain", {Echo(), Echo(), Key(Qt::Key_A)}, "", "a"},
        ScreenCase{"SwallowedKeysShowAndSendNothing",
                   {Echo(), Key(Qt::Key_Escape), Key(Qt::Key_Left), Key(Qt::Key_Up), Key(Qt::Key_Right),
                    Key(Qt::Key_Down), Key(Qt::Key_Tab), Key(Qt::Key_Delete), Key(Qt::Key_Z)},
                   "z", "z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalPage, WithForwardingOffNothingIsShownAndTheBytesStayInTheRing)
{
    session.SetNotifyTerminal(0);
    ASSERT_EQ(::write(master, "AB", 2), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return RingCount() == 2; }, kDeadlineMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(RingCount(), 2);

    session.SetNotifyTerminal(1);
    Receive("C");
    EXPECT_EQ(Shown(), "ABC");
    EXPECT_EQ(RingCount(), 0);
}

TEST_F(TerminalPage, APageLateLongerThanTheRingLastsStillShowsEveryByte)
{
    // The GUI thread runs nothing until the ring is full and the driver
    // holds the rest (two rings' worth in all, within what it holds).
    std::string data;
    for (int line = 0; data.size() < 2 * CReceiveRing::RX_RING_SIZE; ++line)
        data += "line " + std::to_string(line) + std::string(50, '.') + "\r\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    for (std::size_t done = 0; done < data.size() || RingCount() != CReceiveRing::RX_RING_SIZE - 1;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << done << " bytes written; the ring and the driver hold less than this test expects";
        const ssize_t n = ::write(master, data.data() + done, data.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    EXPECT_TRUE(QTest::qWaitFor([&] { return page->ReceivedCount() >= data.size(); }, kDeadlineMs))
        << "the page took " << page->ReceivedCount() << " of " << data.size();
    EXPECT_TRUE(page->Text() == data);
}

// After a take the page answers the reader's next notification at the end of
// the frame, unless the take was large: then the ring must not wait.
class TerminalPageAfterATake : public TerminalPage, public ::testing::WithParamInterface<int> {};

TEST_P(TerminalPageAfterATake, TheNextNotificationWaitsForTheFrameOnlyAfterASmallOne)
{
    session.SetNotifyTerminal(0);  // the test notifies, as the reader would
    const auto arrive = [&](int count) {
        {
            nm::link::LinkLease lease = session.TryTakeLease();
            ASSERT_TRUE(lease);
            const std::string bytes(static_cast<std::size_t>(count), 'x');
            ASSERT_TRUE(lease.Link().m_rxRing.Append(bytes.data(), count));
        }
        page->PostSerialData();
    };
    const int first = GetParam();
    const bool held = first < CReceiveRing::RX_RING_SIZE / 4;
    arrive(first);
    QCoreApplication::sendPostedEvents(page.get());
    ASSERT_EQ(page->ReceivedCount(), static_cast<std::uint64_t>(first));
    arrive(10);
    QCoreApplication::sendPostedEvents(page.get());
    EXPECT_EQ(page->ReceivedCount(), static_cast<std::uint64_t>(first + (held ? 0 : 10)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->ReceivedCount() == static_cast<std::uint64_t>(first + 10); },
                                kDeadlineMs));
}

INSTANTIATE_TEST_SUITE_P(Takes, TerminalPageAfterATake,
                         ::testing::Values(100, CReceiveRing::RX_RING_SIZE / 4 - 1, CReceiveRing::RX_RING_SIZE / 4,
                                           CReceiveRing::RX_RING_SIZE / 2));

TEST_F(TerminalPage, WhileAWorkerHoldsTheLinkThePageNeitherTakesNorSends)
{
    page->m_checkLocalEcho->click();
    nm::link::LinkLease lease = session.TryTakeLease();
    ASSERT_TRUE(lease);
    CReceiveRing& ring = lease.Link().m_rxRing;
    ASSERT_EQ(::write(master, "AB", 2), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring.GetCount() == 2; }, kDeadlineMs));
    page->OnSerialData();
    QCoreApplication::processEvents();
    QTest::keyClick(page->m_edit, Qt::Key_X);
    EXPECT_EQ(ring.GetCount(), 2);
    EXPECT_EQ(Shown(), "x");
    lease.Release();
    EXPECT_EQ(Wire(), "") << "the typed byte was dropped, not held back";

    // The two bytes that waited come with the next one; a notice of theirs
    // still queued may bring them alone first, so all three are awaited.
    const auto before = page->ReceivedCount();
    ASSERT_EQ(::write(master, "C", 1), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->ReceivedCount() >= before + 3; }, kDeadlineMs));
    QTest::keyClick(page->m_edit, Qt::Key_Y);
    EXPECT_EQ(Shown(), "xABCy");
    EXPECT_EQ(Wire(), "y");
}

TEST_F(TerminalPage, TypingWhileThePortIsClosedEchoesAndSendsNothing)
{
    page->m_checkLocalEcho->click();
    session.CloseLink();
    QTest::keyClick(page->m_edit, Qt::Key_Q);
    EXPECT_EQ(Shown(), "q");
    ASSERT_TRUE(session.OpenLink(slavePath, 115200, 0, 8, 0, FLOW_NONE));
    EXPECT_EQ(Wire(), "");
}

TEST_F(TerminalPage, EnterAndEscapeOnTheControlsDoNotReachTheDialogAround)
{
    session.CloseLink();
    page.reset();
    QDialog dialog;
    bool defaultClicked = false;
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, [&] { defaultClicked = true; });
    page = std::make_unique<CTerminalDlg>(session, &dialog);
    ASSERT_TRUE(session.OpenLink(slavePath, 115200, 0, 8, 0, FLOW_NONE));
    dialog.show();
    Receive("text");

    for (QWidget* control : {page->GetDlgItem(CTerminalDlg::IDC_CLEAR_SCREEN),
                             page->GetDlgItem(CTerminalDlg::IDC_EXPORT_TEXT),
                             page->GetDlgItem(CTerminalDlg::IDC_LOCAL_ECHO), page->GetDlgItem(CTerminalDlg::IDC_HEXA)}) {
        QTest::keyClick(control, Qt::Key_Return);
        QTest::keyClick(control, Qt::Key_Escape);
    }
    QTest::keyClick(page->m_edit, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(defaultClicked);
    EXPECT_EQ(Shown(), "text");
    EXPECT_EQ(page->DisplayMode(), TERM_MODE_ASCII);
    EXPECT_EQ(page->LocalEcho(), 0);
    EXPECT_EQ(Wire(), "");
    session.CloseLink();
    page.reset();
}

TEST_F(TerminalPage, AFullBoxIsClearedAsByTheButtonAndTakesTheFocus)
{
    Receive("abc");
    page->m_checkLocalEcho->setFocus();
    emit page->m_edit->maxText();
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(page->Text(), "");
    EXPECT_EQ(page->focusWidget(), page->m_edit);
    Receive("d");
    EXPECT_EQ(Shown(), "d");
}

TEST_F(TerminalPage, AtItsLimitTheDisplayClearsAsClearScreenDoesAndGoesOn)
{
    // Straight into the ring, as the reader would put them, to fill the display quickly.
    page->m_radioHexa->click();
    page->m_checkLocalEcho->setFocus();
    const std::string chunk(8000, 'A');
    const std::size_t chunkText = chunk.size() * 3 + chunk.size() / 8 * 2;
    std::size_t before = 0;
    for (;;) {
        ASSERT_NO_FATAL_FAILURE(PutInRing(chunk));
        page->OnSerialData();
        if (page->Text().size() < before)
            break;
        before = page->Text().size();
        ASSERT_LE(before, nm::terminal::TerminalScreen::kDefaultTextLimit);
    }
    EXPECT_GT(before + chunkText, nm::terminal::TerminalScreen::kDefaultTextLimit) << "cleared before it was full";
    EXPECT_EQ(page->Text(), "");
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(page->focusWidget(), page->m_edit);
    Receive("\x01");
    EXPECT_EQ(Shown(), "01 ");
}

TEST_F(TerminalPage, TheBoxFollowsTheEndOfALongText)
{
    std::string input;
    for (int i = 0; i < 200; ++i)
        input += "line " + std::to_string(i) + "\n";
    Receive(input + std::string(300, '-'));
    EXPECT_EQ(Shown(), page->Text());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->m_edit->RefreshPending(); }, kDeadlineMs));
    const QScrollBar* down = page->m_edit->verticalScrollBar();
    EXPECT_GT(down->maximum(), 0);
    EXPECT_EQ(down->value(), down->maximum());
    EXPECT_GE(page->m_edit->FirstVisibleLine() + page->m_edit->VisibleLineCount(), 201);
    const QScrollBar* across = page->m_edit->horizontalScrollBar();
    EXPECT_GT(across->value(), 0) << "the end of the long last line is in view";
}

// What the box drew last: how much text there was and the first line it showed.
class DrawnState : public QObject {
public:
    explicit DrawnState(const CTerminalDlg& page) : m_page(page) { page.m_edit->viewport()->installEventFilter(this); }

    std::size_t textSize = 0;
    int firstLine = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            textSize = m_page.Text().size();
            firstLine = m_page.m_edit->FirstVisibleLine();
        }
        return false;
    }

private:
    const CTerminalDlg& m_page;
};

TEST_F(TerminalPage, BytesOfManySmallNotificationsAreAllDrawnInOrder)
{
    const DrawnState drawn(*page);
    // Each piece is written as soon as the page took the one before, mostly
    // while the page still holds that notification: the new one is answered
    // when the hold ends.
    std::string sent;
    for (int i = 0; i < 120; ++i) {
        const std::string piece = std::to_string(i) + (i % 3 == 2 ? "\n" : ",");
        Receive(piece);
        sent += piece;
    }

    // And a typed line break, echoed within the frame after the last refresh.
    page->m_checkLocalEcho->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->m_edit->RefreshPending(); }, kDeadlineMs));
    QTest::keyClick(page->m_edit, Qt::Key_Return);

    std::string shown;
    for (const char c : sent)
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    shown += "\r\n";
    EXPECT_EQ(page->Text(), shown);
    EXPECT_EQ(Shown(), shown);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !page->m_edit->RefreshPending() && drawn.textSize == page->Text().size()
                && drawn.firstLine == page->m_edit->FirstVisibleLine();
        },
        kDeadlineMs))
        << "the last bytes were never drawn";
    // 42 lines, the last one empty: the box drew them down to the end.
    ASSERT_GT(42, page->m_edit->VisibleLineCount());
    EXPECT_EQ(drawn.firstLine + page->m_edit->VisibleLineCount(), 42);
    EXPECT_EQ(drawn.firstLine, page->m_edit->verticalScrollBar()->maximum());
}

TEST_F(TerminalPage, TextSelectedWithTheMouseIsCopiedWithPlainLineBreaks)
{
    Receive("first line\r\nsecond line");
    QWidget* area = page->m_edit->viewport();
    const QFontMetricsF metrics(page->m_edit->font());
    const qreal cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int row = static_cast<int>(std::ceil(metrics.lineSpacing()));
    // The left edge of a cell, a little inside it; the text starts a few pixels in.
    const auto at = [&](int line, int column) {
        return QPoint(3 + static_cast<int>(column * cell + cell * 0.2), line * row + row / 2);
    };
    QTest::mousePress(area, Qt::LeftButton, {}, at(0, 6));
    QTest::mouseMove(area, at(1, 6));
    QTest::mouseRelease(area, Qt::LeftButton, {}, at(1, 6));
    EXPECT_EQ(page->m_edit->SelectedText(), "line\nsecond");

    page->m_edit->SelectAll();
    page->m_edit->Copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first line\nsecond line");
}

// Every typed character goes to the module, the box's own Ctrl+A and Ctrl+C
// too (their events as the X11 platform delivers them, the control
// character as text); Ctrl+Insert and Copy in the context menu send nothing.
TEST_F(TerminalPage, CtrlAAndCtrlCAreSentAsTheyActWhileCtrlInsertAndTheMenuCopySilently)
{
    Receive("hello\r\nworld");
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    page->m_edit->setFocus();
    QWindow* window = page->windowHandle();
    QClipboard* clipboard = QGuiApplication::clipboard();

    QTest::sendKeyEvent(QTest::Click, window, Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier);
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key_C, QStringLiteral("\x03"), Qt::ControlModifier);
    EXPECT_EQ(page->m_edit->SelectedText(), "hello\nworld");
    EXPECT_EQ(clipboard->text(), "hello\nworld");
    EXPECT_EQ(Wire(), "\x01\x03");

    clipboard->setText(QStringLiteral("before"));
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key_Insert, QString(), Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "hello\nworld");

    clipboard->setText(QStringLiteral("before"));
    // The menu runs a loop of its own: it is worked from a timer within it.
    bool menuShown = false;
    QTimer inMenu;
    QObject::connect(&inMenu, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        inMenu.stop();
        menuShown = true;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Copy"))
                action->trigger();
        menu->close();
    });
    inMenu.start(5);
    QTest::mouseClick(window, Qt::RightButton, {}, page->m_edit->viewport()->mapTo(page.get(), QPoint(20, 20)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return menuShown && !QApplication::activePopupWidget(); }, kDeadlineMs));
    EXPECT_EQ(clipboard->text(), "hello\nworld");
    EXPECT_EQ(Wire(), "") << "copying without Ctrl+C sends nothing";
}

TEST_F(TerminalPage, AssistiveTechnologyReadsTheTextTheSelectionAndTheCaret)
{
    Receive("first line\r\nsecond\x01line");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->m_edit->RefreshPending(); }, kDeadlineMs));
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(page->m_edit);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::Terminal);
    EXPECT_TRUE(box->state().readOnly);
    EXPECT_TRUE(box->state().multiLine);
    QAccessibleTextInterface* text = box->textInterface();
    ASSERT_NE(text, nullptr);

    // As shown: one line break, the control byte a blank cell.
    const QString all = QStringLiteral("first line\nsecond line");
    ASSERT_EQ(text->characterCount(), all.size());
    EXPECT_EQ(text->text(0, text->characterCount()), all);
    EXPECT_EQ(text->text(6, 17), "line\nsecond");
    EXPECT_EQ(text->cursorPosition(), all.size()) << "the caret stands at the end";
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->textAtOffset(14, QAccessible::LineBoundary, &start, &end), "second line");
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(11, 22));
    EXPECT_EQ(text->textAtOffset(2, QAccessible::WordBoundary, &start, &end), "first");

    EXPECT_EQ(text->selectionCount(), 0);
    page->m_edit->SelectAll();
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 22));
    text->setSelection(0, 6, 17);
    EXPECT_EQ(page->m_edit->SelectedText(), "line\nsecond");
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_EQ(page->m_edit->SelectedText(), "");

    // The character under the middle of a character's rectangle is that character.
    for (const int offset : {0, 7, 10, 13, 21}) {
        const QRect cell = text->characterRect(offset);
        ASSERT_FALSE(cell.isEmpty()) << offset;
        EXPECT_EQ(text->offsetAtPoint(cell.center()), offset);
    }
}

// Copied, shown and read alike: a control byte is the blank its cell shows,
// a line break one '\n'.
TEST_F(TerminalPage, ControlBytesAreCopiedAndReadAsTheBlanksTheyShowAs)
{
    Receive("a\x01" "b\t\x1b" "c\x7f\x85\xa0\xe9\r\nz");
    const QString shown = QStringLiteral(u"a b  c  \u00a0\u00e9\nz");
    EXPECT_EQ(page->m_edit->toPlainText(), shown);

    page->m_edit->SelectAll();
    page->m_edit->Copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);

    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(page->m_edit)->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), shown);
}

// Ends the program with a message when the queries it watches have not
// returned in time: a query that never returns would otherwise hold the run
// until ctest's own time-out, saying nothing of which one it was.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : m_thread([this, limit] { Watch(limit); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard guard(m_mutex);
            m_over = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The query being asked now, for the message.
    void Asking(std::string what)
    {
        std::lock_guard guard(m_mutex);
        m_asking = std::move(what);
    }

private:
    void Watch(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, limit, [this] { return m_over; }))
            return;
        std::fprintf(stderr, "no answer within %lld s to %s\n", static_cast<long long>(limit.count()),
                     m_asking.c_str());
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_over = false;
    std::string m_asking;
    std::thread m_thread;  // last, so that it starts once the rest is there
};

enum class Query { Before, At, After };

struct Answer {
    QString text;
    int start = -1;
    int end = -1;
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* os)
{
    const QString shown = a.text.size() <= 60 ? a.text
                                              : a.text.left(20) + QStringLiteral("...(%1 characters)...").arg(a.text.size())
                                                    + a.text.right(20);
    *os << '"' << shown.toStdString() << "\" [" << a.start << ", " << a.end << ')';
}

Answer Ask(QAccessibleTextInterface& text, Query query, int offset, QAccessible::TextBoundaryType type)
{
    Answer a;
    switch (query) {
    case Query::Before: a.text = text.textBeforeOffset(offset, type, &a.start, &a.end); break;
    case Query::At: a.text = text.textAtOffset(offset, type, &a.start, &a.end); break;
    case Query::After: a.text = text.textAfterOffset(offset, type, &a.start, &a.end); break;
    }
    return a;
}

// An answer is a stretch of the text; at an offset inside the text the
// piece at it holds it, the one before ends by it, the one after starts
// beyond it.
::testing::AssertionResult IsAPieceAround(const Answer& a, Query query, int offset, const QString& all)
{
    const int count = static_cast<int>(all.size());
    if (!(0 <= a.start && a.start <= a.end && a.end <= count))
        return ::testing::AssertionFailure() << "the answer is not a stretch of the text";
    if (a.text != all.mid(a.start, a.end - a.start))
        return ::testing::AssertionFailure() << "the answer's text is not the text of its stretch";
    if (offset < 0 || offset >= count)
        return ::testing::AssertionSuccess();
    const bool placed = query == Query::At       ? a.start <= offset && offset < a.end
                        : query == Query::Before ? a.end <= offset
                                                 : a.start > offset;
    if (!placed)
        return ::testing::AssertionFailure() << "the answer does not stand where the query asks";
    return ::testing::AssertionSuccess();
}

const char* const kQueryNames[] = {"textBeforeOffset", "textAtOffset", "textAfterOffset"};
constexpr QAccessible::TextBoundaryType kBoundaries[] = {QAccessible::CharBoundary,     QAccessible::WordBoundary,
                                                         QAccessible::SentenceBoundary, QAccessible::ParagraphBoundary,
                                                         QAccessible::LineBoundary,     QAccessible::NoBoundary};

// A screen reader asks for the word or the sentence at the caret, which
// stands at the end, each time it moves; every query at every offset must
// answer, and -1 (the end) and -2 (the caret) mean the end.
TEST_F(TerminalPage, EveryTextQueryAnswersAtEveryOffset)
{
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(page->m_edit)->textInterface();
    ASSERT_NE(text, nullptr);
    for (const std::string received : {"hello", " lead  two.", "Hi there. Bye\nx\x01y\n"}) {
        page->m_buttonClearScreen->click();
        Receive(received);
        const int count = text->characterCount();
        const QString all = text->text(0, count);
        Watchdog watchdog(std::chrono::seconds(30));
        for (int offset = -3; offset <= count + 1; ++offset) {
            for (const QAccessible::TextBoundaryType type : kBoundaries) {
                for (const Query query : {Query::Before, Query::At, Query::After}) {
                    const std::string asked = std::string(kQueryNames[static_cast<int>(query)]) + "("
                                              + std::to_string(offset) + ", boundary " + std::to_string(type)
                                              + ") on \"" + all.toStdString() + '"';
                    watchdog.Asking(asked);
                    const Answer a = Ask(*text, query, offset, type);
                    if (offset == -1 || offset == -2) {
                        EXPECT_EQ(a, Ask(*text, query, count, type)) << asked << " is not the answer at the end";
                    }
                    if (a.start < 0) {
                        EXPECT_EQ(a, Answer{}) << asked;
                        continue;
                    }
                    if (offset < -2 || offset > count) {
                        ADD_FAILURE() << asked << " has an answer outside the text";
                        continue;
                    }
                    EXPECT_TRUE(IsAPieceAround(a, query, offset, all)) << asked << ": " << ::testing::PrintToString(a);
                }
            }
            watchdog.Asking("the other queries at " + std::to_string(offset));
            EXPECT_EQ(text->characterRect(offset).isEmpty(), offset < 0 || offset >= count) << offset;
            int start = 0;
            int end = 0;
            text->attributes(offset, &start, &end);
            text->setSelection(0, offset, count);
            text->selection(0, &start, &end);
            text->scrollToSubstring(offset, count);
            EXPECT_EQ(text->text(offset, count), all.mid(std::max(0, offset))) << offset;
        }
        EXPECT_EQ(text->cursorPosition(), count);
    }
}

struct PieceCase {
    Query query;
    QAccessible::TextBoundaryType type;
    int offset;
    Answer answer;
};

TEST_F(TerminalPage, TextPiecesAtTheEndsOfTheTextAndOfALine)
{
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(page->m_edit)->textInterface();
    ASSERT_NE(text, nullptr);
    const Answer none;
    const auto check = [&](const std::vector<PieceCase>& cases) {
        Watchdog watchdog(std::chrono::seconds(30));
        for (const PieceCase& c : cases) {
            const std::string asked = std::string(kQueryNames[static_cast<int>(c.query)]) + "("
                                      + std::to_string(c.offset) + ", boundary " + std::to_string(c.type) + ")";
            watchdog.Asking(asked);
            EXPECT_EQ(Ask(*text, c.query, c.offset, c.type), c.answer) << asked;
        }
    };
    using Q = Query;
    using A = QAccessible;

    Receive("hello");
    check({
        {Q::At, A::WordBoundary, 5, {"hello", 0, 5}},
        {Q::At, A::WordBoundary, -2, {"hello", 0, 5}},
        {Q::At, A::SentenceBoundary, -1, {"hello", 0, 5}},
        {Q::At, A::LineBoundary, -1, {"hello", 0, 5}},
        {Q::At, A::NoBoundary, -1, {"hello", 0, 5}},
        {Q::At, A::CharBoundary, -1, none},
        {Q::Before, A::CharBoundary, -1, {"o", 4, 5}},
        {Q::Before, A::WordBoundary, -1, {"hello", 0, 5}},
        {Q::Before, A::LineBoundary, -1, none},
        {Q::After, A::WordBoundary, -1, none},
        {Q::At, A::WordBoundary, 0, {"hello", 0, 5}},
        {Q::Before, A::CharBoundary, 0, none},
        {Q::After, A::CharBoundary, 0, {"e", 1, 2}},
    });

    page->m_buttonClearScreen->click();
    Receive(" lead");
    check({
        {Q::At, A::WordBoundary, 0, {" ", 0, 1}},
        {Q::After, A::WordBoundary, 0, {"lead", 1, 5}},
    });

    // "Hi there. Bye\n" "x y\n" and an empty last line.
    page->m_buttonClearScreen->click();
    Receive("Hi there. Bye\nx\x01y\n");
    check({
        {Q::At, A::LineBoundary, 13, {"Hi there. Bye\n", 0, 14}},
        {Q::At, A::CharBoundary, 13, {"\n", 13, 14}},
        {Q::After, A::LineBoundary, 13, {"x y\n", 14, 18}},
        {Q::Before, A::LineBoundary, 13, none},
        {Q::At, A::WordBoundary, 4, {"there", 3, 8}},
        {Q::At, A::SentenceBoundary, 0, {"Hi there. ", 0, 10}},
        {Q::At, A::LineBoundary, -1, {"", 18, 18}},
        {Q::At, A::ParagraphBoundary, -2, {"", 18, 18}},
        {Q::Before, A::LineBoundary, -1, {"x y\n", 14, 18}},
        {Q::At, A::SentenceBoundary, -1, {"x y\n", 14, 18}},
        {Q::Before, A::CharBoundary, -2, {"\n", 17, 18}},
        {Q::At, A::NoBoundary, -2, {"Hi there. Bye\nx y\n", 0, 18}},
        {Q::Before, A::NoBoundary, -2, none},
        {Q::After, A::LineBoundary, -1, none},
    });

    // A line longer than a piece reads in pieces from its start, the last
    // one with the line break; a word is looked for in the piece at the
    // offset and the pieces either side of it, and cut at their edge.
    const int k = CEditCharAccessible::kLinePiece;
    const QString w(k, u'w');
    page->m_buttonClearScreen->click();
    Receive(std::string(2 * k + 10, 'w') + "\nz");
    check({
        {Q::At, A::LineBoundary, 0, {w, 0, k}},
        {Q::At, A::LineBoundary, k, {w, k, 2 * k}},
        {Q::At, A::LineBoundary, 2 * k + 10, {"wwwwwwwwww\n", 2 * k, 2 * k + 11}},
        {Q::After, A::LineBoundary, 0, {w, k, 2 * k}},
        {Q::After, A::LineBoundary, k, {"wwwwwwwwww\n", 2 * k, 2 * k + 11}},
        {Q::After, A::ParagraphBoundary, 2 * k, {"z", 2 * k + 11, 2 * k + 12}},
        {Q::Before, A::LineBoundary, 2 * k + 11, {"wwwwwwwwww\n", 2 * k, 2 * k + 11}},
        {Q::Before, A::LineBoundary, 2 * k, {w, k, 2 * k}},
        {Q::Before, A::LineBoundary, k - 1, none},
        {Q::At, A::LineBoundary, -1, {"z", 2 * k + 11, 2 * k + 12}},
        {Q::At, A::WordBoundary, 5, {w + w, 0, 2 * k}},
        {Q::At, A::WordBoundary, 2 * k + 5, {w + "wwwwwwwwww", k, 2 * k + 10}},
        {Q::After, A::WordBoundary, 2 * k + 5, {"\n", 2 * k + 10, 2 * k + 11}},
    });
}

// A line as long as the display holds, without a break (a module that ends
// its lines with CR alone, which ASCII mode drops), alone and between two
// short lines: whatever a screen reader asks, the answer costs the piece of
// the line around the offset, never the line. Timed in CPU time, with a
// bound far above what a piece costs and far below what the line costs, so
// that a loaded machine cannot make it fail. The whole text, asked for as
// such (no boundary), is the whole text: it is asked at the ends only and
// not timed.
TEST(TerminalBoxText, EveryQueryOnALineOfFourMiBCostsAPieceOfIt)
{
    constexpr std::int64_t kBoundNs = 100'000'000;
    const int k = CEditCharAccessible::kLinePiece;
    const auto cpuNs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    };
    struct Fixture {
        const char* name;
        std::string head;  // received before the long line
        std::string tail;  // and after it
    };
    for (const Fixture& fixture : {Fixture{"alone", "", ""}, Fixture{"between two lines", "head\n", "\ntail"}}) {
        SCOPED_TRACE(fixture.name);
        nm::terminal::TerminalScreen screen;
        CEditChar box;
        box.resize(400, 300);
        box.SetScreen(&screen);
        // Sentences, and a word of 20,000 characters in the middle.
        const std::string sentence = "The quick brown fox jumps over the lazy dog. ";
        const std::size_t length = screen.TextLimit() - 16;
        std::string line;
        line.reserve(length);
        while (line.size() + sentence.size() < length / 2)
            line += sentence;
        const int wordStart = static_cast<int>(line.size());
        line.append(20000, 'x');
        const int wordEnd = static_cast<int>(line.size());
        while (line.size() + sentence.size() <= length)
            line += sentence;
        line.append(length - line.size(), 'y');
        const std::string received = fixture.head + line + fixture.tail;
        screen.ShowReceived(reinterpret_cast<const unsigned char*>(received.data()), received.size());
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&box)->textInterface();
        ASSERT_NE(text, nullptr);
        const int count = text->characterCount();
        const int first = static_cast<int>(fixture.head.size());
        const int last = first + static_cast<int>(line.size());
        ASSERT_EQ(count, last + static_cast<int>(fixture.tail.size()));
        const QString all = text->text(0, count);

        // Both ends, the edges of the first and last pieces, the long word,
        // and a stride through the middle.
        std::vector<int> offsets = {-2, -1, 0, 1, count - 1, count, wordStart - 1, wordStart, wordEnd - 1, wordEnd};
        for (const int edge : {first, last})
            for (const int delta : {-1, 0, 1})
                offsets.push_back(edge + delta);
        for (const int n : {1, 2, 3}) {
            for (const int delta : {-1, 0, 1}) {
                offsets.push_back(first + n * k + delta);
                offsets.push_back(last - n * k + delta);
            }
        }
        for (int i = 0; i < 100; ++i)
            offsets.push_back(first + static_cast<int>(static_cast<std::int64_t>(line.size()) * i / 100) + i);

        Watchdog watchdog(std::chrono::seconds(120));
        for (const int offset : offsets) {
            if (offset < -2 || offset > count)
                continue;
            for (const QAccessible::TextBoundaryType type : kBoundaries) {
                const bool whole = type == QAccessible::NoBoundary;
                if (whole && offset > 0 && offset < count)
                    continue;
                for (const Query query : {Query::Before, Query::At, Query::After}) {
                    const std::string asked = std::string(kQueryNames[static_cast<int>(query)]) + "("
                                              + std::to_string(offset) + ", boundary " + std::to_string(type) + ")";
                    watchdog.Asking(asked);
                    const std::int64_t before = cpuNs();
                    const Answer a = Ask(*text, query, offset, type);
                    const std::int64_t took = cpuNs() - before;
                    if (!whole) {
                        ASSERT_LT(took, kBoundNs) << asked << " took " << took / 1000000 << " ms of CPU";
                    }
                    if (a.start < 0) {
                        ASSERT_EQ(a, Answer{}) << asked;
                        continue;
                    }
                    ASSERT_TRUE(IsAPieceAround(a, query, offset, all)) << asked << ": " << ::testing::PrintToString(a);
                    if (!whole) {
                        ASSERT_LE(a.end - a.start, 3 * k) << asked << " answers [" << a.start << ", " << a.end << ')';
                    }
                }
            }
        }
    }
}

// What assistive technology hears of the box: the changes at its end, and
// whether a refresh of the box was still to come when each was told.
class HeardChanges {
public:
    explicit HeardChanges(const CEditChar& box) : m_box(box)
    {
        nm::test::ListenToAccessibility([this](QAccessibleEvent* event) { Hear(event); });
    }
    ~HeardChanges() { nm::test::ListenToAccessibility({}); }
    HeardChanges(const HeardChanges&) = delete;
    HeardChanges& operator=(const HeardChanges&) = delete;

    struct Change {
        QAccessible::Event type;
        int position;
        int removed;
        QString inserted;
        bool refreshPending;
    };
    std::vector<Change> changes;

    // The text as the changes heard so far make it.
    QString Text() const
    {
        QString text;
        for (const Change& c : changes) {
            EXPECT_EQ(c.position + c.removed, text.size()) << "a change away from the end";
            text = text.left(c.position) + c.inserted;
        }
        return text;
    }

private:
    void Hear(QAccessibleEvent* event)
    {
        if (event->object() != &m_box)
            return;
        const bool pending = m_box.RefreshPending();
        switch (event->type()) {
        case QAccessible::TextInserted: {
            const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            changes.push_back({e->type(), e->changePosition(), 0, e->textInserted(), pending});
            break;
        }
        case QAccessible::TextRemoved: {
            const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
            changes.push_back({e->type(), e->changePosition(), static_cast<int>(e->textRemoved().size()), {}, pending});
            break;
        }
        case QAccessible::TextUpdated: {
            const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
            changes.push_back({e->type(), e->changePosition(), static_cast<int>(e->textRemoved().size()),
                               e->textInserted(), pending});
            break;
        }
        default: break;
        }
    }

    const CEditChar& m_box;
};

TEST_F(TerminalPage, WhatTheBoxAddsOrRemovesIsAnnouncedOnceAFrameAtMost)
{
    HeardChanges heard(*page->m_edit);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(page->m_edit)->textInterface();
    ASSERT_NE(text, nullptr);
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return !page->m_edit->RefreshPending(); }, kDeadlineMs);
    };
    // Batches taken one after another, with no frame between them.
    const auto takeAtOnce = [&](std::initializer_list<std::string> batches) {
        for (const std::string& batch : batches) {
            ASSERT_NO_FATAL_FAILURE(PutInRing(batch));
            page->OnSerialData();
        }
    };

    // Bytes that keep coming over many frames.
    for (int i = 0; i < 60; ++i)
        Receive(std::to_string(i) + (i % 7 == 6 ? "\n" : i % 5 == 4 ? "\x01" : ","));
    ASSERT_TRUE(settled());
    ASSERT_GE(heard.changes.size(), 2u);
    for (const auto& c : heard.changes)
        EXPECT_EQ(c.type, QAccessible::TextInserted);
    EXPECT_EQ(heard.Text(), text->text(0, text->characterCount()));

    // Within one frame: told once, together.
    std::size_t told = heard.changes.size();
    int count = text->characterCount();
    takeAtOnce({"one ", "two ", "three"});
    ASSERT_TRUE(settled());
    ASSERT_EQ(heard.changes.size(), told + 1);
    EXPECT_EQ(heard.changes.back().type, QAccessible::TextInserted);
    EXPECT_EQ(heard.changes.back().position, count);
    EXPECT_EQ(heard.changes.back().inserted, "one two three");

    // A received BS takes the last character.
    count = text->characterCount();
    Receive("\b");
    ASSERT_TRUE(settled());
    ASSERT_EQ(heard.changes.back().type, QAccessible::TextRemoved);
    EXPECT_EQ(heard.changes.back().position, count - 1);
    EXPECT_EQ(heard.changes.back().removed, 1);

    // Cleared, and new bytes within the same frame: one change.
    told = heard.changes.size();
    count = text->characterCount();
    page->m_buttonClearScreen->click();
    takeAtOnce({"new"});
    ASSERT_TRUE(settled());
    ASSERT_EQ(heard.changes.size(), told + 1);
    EXPECT_EQ(heard.changes.back().type, QAccessible::TextUpdated);
    EXPECT_EQ(heard.changes.back().position, 0);
    EXPECT_EQ(heard.changes.back().removed, count);
    EXPECT_EQ(heard.Text(), "new");
    EXPECT_EQ(text->text(0, text->characterCount()), "new");

    // Each was told by a refresh of the box, which comes once a frame at most.
    for (std::size_t i = 0; i < heard.changes.size(); ++i)
        EXPECT_FALSE(heard.changes[i].refreshPending) << i;
}

// A full display that clears itself is told without a text of its size (a
// screen reader would get a deletion of millions of blanks): the change is
// told from the start of the text with what came after the clear.
TEST_F(TerminalPage, AFullDisplayThatClearsItselfIsToldWithoutItsRemovedText)
{
    HeardChanges heard(*page->m_edit);
    page->m_radioHexa->click();
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return !page->m_edit->RefreshPending(); }, kDeadlineMs);
    };
    const std::string chunk(8000, 'A');
    std::size_t before = 0;
    for (;;) {
        ASSERT_NO_FATAL_FAILURE(PutInRing(chunk));
        page->OnSerialData();
        if (page->Text().size() < before)
            break;
        before = page->Text().size();
        // The full display is told before it clears.
        if (before + 3 * chunk.size() > nm::terminal::TerminalScreen::kDefaultTextLimit) {
            ASSERT_TRUE(settled());
        }
    }
    const std::size_t toldBeforeClear = heard.changes.size();
    Receive("\x01");
    ASSERT_TRUE(settled());
    ASSERT_EQ(page->Text(), "01 ");

    ASSERT_GT(heard.changes.size(), toldBeforeClear);
    QString since;
    for (std::size_t i = toldBeforeClear; i < heard.changes.size(); ++i) {
        const auto& c = heard.changes[i];
        EXPECT_LE(c.removed, CEditChar::kLongestToldRemoval) << "change " << i << " at " << c.position;
        if (i == toldBeforeClear) {
            EXPECT_EQ(c.type, QAccessible::TextUpdated);
            EXPECT_EQ(c.position, 0);
        }
        since = since.left(c.position) + c.inserted;
    }
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(page->m_edit)->textInterface();
    EXPECT_EQ(since, "01 ");
    EXPECT_EQ(text->text(0, text->characterCount()), "01 ");
}

// While the box follows the end of a growing text, its scroll bars tell
// assistive technology where they stand once an interval at most, not at
// every refresh: a screen reader handles each such event on its own. When
// the text stops, they stand at the end and have said so.
TEST_F(TerminalPage, TheScrollBarsTellWhereTheyStandOnceAnIntervalAtMost)
{
    const DrawnState drawn(*page);
    QScrollBar* down = page->m_edit->verticalScrollBar();
    QScrollBar* across = page->m_edit->horizontalScrollBar();
    std::map<QObject*, std::vector<int>> told;
    nm::test::ListenToAccessibility([&](QAccessibleEvent* event) {
        if (event->type() == QAccessible::ValueChanged && (event->object() == down || event->object() == across))
            told[event->object()].push_back(static_cast<QAccessibleValueChangeEvent*>(event)->value().toInt());
    });

    // Each piece a new line, longer than the box is wide, drawn before the next comes.
    QElapsedTimer clock;
    clock.start();
    int refreshes = 0;
    for (int i = 0; i < 120; ++i) {
        Receive("\n" + std::to_string(i) + std::string(200, '.'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.textSize == page->Text().size(); }, kDeadlineMs));
        ++refreshes;
    }
    const qint64 elapsedMs = clock.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->m_edit->RefreshPending(); }, kDeadlineMs));
    nm::test::ListenToAccessibility({});

    const qint64 bound = 2 + elapsedMs / CEditChar::kScrollBarIntervalMs;
    for (QScrollBar* bar : {down, across}) {
        const char* name = bar == down ? "down" : "across";
        EXPECT_LE(static_cast<qint64>(told[bar].size()), bound)
            << name << ": " << refreshes << " refreshes in " << elapsedMs << " ms";
        ASSERT_FALSE(told[bar].empty()) << name;
        EXPECT_EQ(told[bar].back(), bar->value()) << name << ": the last place told is where it stands";
    }
    EXPECT_EQ(down->value(), down->maximum());
    EXPECT_EQ(page->m_edit->FirstVisibleLine(), down->maximum());
}

// Text that keeps coming is told once an interval at most, all that came
// meanwhile together: a screen reader handles each announcement on its own,
// with questions back to the box, and falls behind one a frame. A piece
// after a pause is told at once.
TEST_F(TerminalPage, TextThatKeepsComingIsToldOnceAnIntervalAtMost)
{
    const DrawnState drawn(*page);
    HeardChanges heard(*page->m_edit);
    QElapsedTimer clock;
    clock.start();
    // Text that rests is told then: a loaded machine that holds this thread
    // that long between two pieces may add an announcement each time.
    qint64 rests = 0;
    qint64 last = 0;
    for (int i = 0; i < 120; ++i) {
        Receive(std::to_string(i) + (i % 3 == 2 ? "\n" : ","));
        const qint64 now = clock.elapsed();
        rests += now - last >= CEditChar::kAnnounceRestMs ? 1 : 0;
        last = now;
        ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.textSize == page->Text().size(); }, kDeadlineMs));
    }
    const qint64 elapsedMs = clock.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->m_edit->RefreshPending(); }, kDeadlineMs));
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(page->m_edit)->textInterface();
    EXPECT_LE(static_cast<qint64>(heard.changes.size()), 2 + rests + elapsedMs / CEditChar::kAnnounceIntervalMs)
        << "120 pieces in " << elapsedMs << " ms, " << rests << " of them after a rest";
    EXPECT_EQ(heard.Text(), text->text(0, text->characterCount()));

    // The pause: no text for an interval.
    QTest::qWait(CEditChar::kAnnounceIntervalMs);
    const std::size_t told = heard.changes.size();
    Receive("after a pause");
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.textSize == page->Text().size(); }, kDeadlineMs));
    ASSERT_GT(heard.changes.size(), told) << "drawn but not yet told";
    EXPECT_EQ(heard.changes.back().inserted, "after a pause");
}

// The caret of the read-only box, as a screen reader reads and moves it.
class CaretKeys : public TerminalPage {
protected:
    void SetUp() override
    {
        TerminalPage::SetUp();
        if (HasFatalFailure())
            return;
        std::string input;
        for (int i = 0; i < 60; ++i)
            input += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
        Receive(input + "end");
        page->activateWindow();
        page->m_edit->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->m_edit->RefreshPending(); }, kDeadlineMs));
        text = QAccessible::queryAccessibleInterface(page->m_edit)->textInterface();
        ASSERT_NE(text, nullptr);
        nm::test::ListenToAccessibility([this](QAccessibleEvent* event) {
            if (event->type() == QAccessible::TextCaretMoved && event->object() == page->m_edit)
                caretTold.push_back(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
        });
    }
    void TearDown() override
    {
        nm::test::ListenToAccessibility({});
        TerminalPage::TearDown();
    }

    // A key as it comes from the keyboard, to the window.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(page->windowHandle(), key, modifiers);
    }

    QAccessibleTextInterface* text = nullptr;
    std::vector<int> caretTold;
};

TEST_F(CaretKeys, TheReadingKeysMoveTheCaretAndSendNothing)
{
    // 60 lines of "line NN" and a last one, "end": a line is 8 characters with its break.
    const int count = text->characterCount();
    ASSERT_EQ(count, 60 * 8 + 3);
    ASSERT_EQ(text->cursorPosition(), count);
    const int rows = page->m_edit->VisibleLineCount();
    ASSERT_LT(2 * rows, 60) << "the box shows too many lines for this test";
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int caret;
    };
    const Step steps[] = {
        {Qt::Key_Home, Qt::ControlModifier, 0},
        {Qt::Key_End, Qt::NoModifier, 7},
        {Qt::Key_PageDown, Qt::NoModifier, rows * 8 + 7},
        {Qt::Key_PageDown, Qt::NoModifier, 2 * rows * 8 + 7},
        {Qt::Key_Home, Qt::NoModifier, 2 * rows * 8},
        {Qt::Key_PageUp, Qt::NoModifier, rows * 8},
        {Qt::Key_End, Qt::ControlModifier, count},
        {Qt::Key_Home, Qt::NoModifier, count - 3},
        {Qt::Key_PageDown, Qt::NoModifier, count - 3},
        {Qt::Key_End, Qt::NoModifier, count},
        {Qt::Key_PageUp, Qt::NoModifier, count - rows * 8},
    };
    for (const Step& step : steps) {
        const std::string name = QKeySequence(step.key | step.modifiers).toString().toStdString();
        Press(step.key, step.modifiers);
        EXPECT_EQ(text->cursorPosition(), step.caret) << name;
        ASSERT_FALSE(caretTold.empty()) << name;
        EXPECT_EQ(caretTold.back(), step.caret) << name;
        // The caret's line is in view.
        const int line = page->m_edit->FirstVisibleLine();
        EXPECT_LE(line * 8, std::min(step.caret, count - 3)) << name;
        EXPECT_GT((line + page->m_edit->VisibleLineCount()) * 8, std::min(step.caret, count - 3)) << name;
    }

    // The arrow keys and Escape stay swallowed.
    const int caret = text->cursorPosition();
    const std::size_t toldBefore = caretTold.size();
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Escape})
        Press(key);
    EXPECT_EQ(text->cursorPosition(), caret);
    EXPECT_EQ(caretTold.size(), toldBefore);
    EXPECT_EQ(Wire(), "") << "the reading keys send nothing";

    // A character typed still goes out as one byte.
    Press(Qt::Key_A);
    Press(Qt::Key_Return);
    EXPECT_EQ(Wire(), "a\r");
}

// New text goes to the end. A caret moved away from the end stays where it
// was put and the box shows it; at the end, the caret follows the text.
TEST_F(CaretKeys, NewTextGoesToTheEndWhereverTheCaretStands)
{
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return !page->m_edit->RefreshPending(); }, kDeadlineMs);
    };
    Press(Qt::Key_Home, Qt::ControlModifier);
    Receive("more\r\n");
    ASSERT_TRUE(settled());
    EXPECT_EQ(text->cursorPosition(), 0);
    EXPECT_EQ(page->m_edit->FirstVisibleLine(), 0) << "the box stays with the caret";
    EXPECT_EQ(text->text(text->characterCount() - 8, text->characterCount()), "endmore\n");

    // Typing brings the caret back to the end, where the module's answer comes.
    Press(Qt::Key_Z);
    EXPECT_EQ(text->cursorPosition(), text->characterCount());
    Receive("z");
    ASSERT_TRUE(settled());
    EXPECT_EQ(text->cursorPosition(), text->characterCount());
    EXPECT_EQ(page->m_edit->FirstVisibleLine(), page->m_edit->verticalScrollBar()->maximum());

    // Put at the start of the last line, it stays there as the line grows.
    Press(Qt::Key_Home);
    const int lineStart = text->cursorPosition();
    EXPECT_EQ(lineStart, text->characterCount() - 1);
    Receive("zz");
    ASSERT_TRUE(settled());
    EXPECT_EQ(text->cursorPosition(), lineStart);

    // A clear leaves nothing to stand on: the caret is at the end and follows it.
    page->m_buttonClearScreen->click();
    Receive("abc");
    ASSERT_TRUE(settled());
    EXPECT_EQ(text->cursorPosition(), 3);

    // A screen reader may move the caret too.
    text->setCursorPosition(1);
    EXPECT_EQ(text->cursorPosition(), 1);
    ASSERT_FALSE(caretTold.empty());
    EXPECT_EQ(caretTold.back(), 1);
    EXPECT_EQ(Wire(), "z");
}

// Typed commands as a user sends them to a module whose own echo is on, as it
// is while the Terminal tab is shown: the module's echo and answer are what
// the page shows.
TEST(TerminalPageOnModule, ShowsTheModulesEchoAndAnswerToATypedCommand)
{
    nm::sim::ModuleSimulator sim;
    sim.SetEcho(true);
    nm::link::ModuleSession session;
    ASSERT_TRUE(session.OpenLink(sim.SlavePath(), 115200, 0, 8, 0, FLOW_NONE));
    session.SetNotifyTerminal(1);
    CTerminalDlg page(session);
    page.show();

    QTest::keyClicks(page.m_edit, "ATZ");
    QTest::keyClick(page.m_edit, Qt::Key_Return);
    const std::string expected = "ATZ\r\nOK\r\n";
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.Text() == expected; }, kDeadlineMs)) << page.Text();
    EXPECT_EQ(sim.Received(), "ATZ\r");
    session.CloseLink();
}

class TerminalExport : public TerminalPage {
protected:
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    nm::test::ScriptedDialogs dialogs;
    nm::test::TempFolder folder{"nm-export"};
    const fs::path dir = folder.Path();
};

TEST_F(TerminalExport, WritesTheDisplayByteForByteUnderTheLowerCasedName)
{
    Receive("AB\r\nD\xE9");
    // As shown, not as received: no CR, an LF as CR LF, a control byte as
    // itself (the box shows a blank), a character taken back by a backspace.
    Receive("\rE\nF\x07G\b");
    page->m_radioHexa->click();
    Receive("A");
    std::ofstream(dir / "log.txt") << "an older and longer transcript";
    dialogs.QueueFile((dir / "Log.TXT").string());
    dialogs.QueueAnswer(nm::platform::MsgAnswer::Yes);

    page->m_buttonExport->click();

    EXPECT_EQ(Read(dir / "log.txt"), "AB\r\nD\xE9" "E\r\nF\x07\r\n41 ");
    EXPECT_EQ(Entries(), std::vector<std::string>{"log.txt"});
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"log.txt already exists.\nDo you want to replace it?"});
    ASSERT_EQ(dialogs.FileDialogs().size(), 1u);
    const auto request = dialogs.FileDialogs().front();
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.filter, "Text Files (*.txt)|*txt|All Files (*.*)|*");
    EXPECT_EQ(request.defaultExt, "");
    EXPECT_EQ(request.initialName, "");
    EXPECT_FALSE(request.confirmOverwrite) << "the dialog would ask about the typed name";
}

// The name typed is not the name written: the question, if any, is about the
// file that would be replaced, and No leaves it as it was.
TEST_F(TerminalExport, AsksAboutTheFileItWouldReplaceNotTheNameTyped)
{
    Receive("new");
    struct Case {
        std::string there;   // the one file in the folder beforehand
        std::string chosen;
        std::string question;  // empty: none
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"exp.txt", "Exp.TXT", "exp.txt already exists.\nDo you want to replace it?", {"exp.txt"}},
        {"Exp.TXT", "Exp.TXT", "", {"Exp.TXT", "exp.txt"}},
        {"notes", "notes", "", {"notes", "notes.txt"}},
    };
    for (const auto& c : cases) {
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove_all(entry.path());
        std::ofstream(dir / c.there) << "old";
        dialogs.Reset();
        dialogs.QueueFile((dir / c.chosen).string());
        dialogs.QueueAnswer(nm::platform::MsgAnswer::No);

        page->m_buttonExport->click();

        EXPECT_EQ(dialogs.Texts(), c.question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.question})
            << c.chosen;
        for (const auto& box : dialogs.Boxes()) {
            EXPECT_EQ(box.buttons, nm::platform::MsgButtons::YesNo);
            EXPECT_EQ(box.caption, nm::platform::ApplicationName());
        }
        auto entries = Entries();
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.after) << c.chosen;
        EXPECT_EQ(Read(dir / c.there), "old") << c.chosen;
        const fs::path written = nm::terminal::TranscriptPath((dir / c.chosen).string());
        EXPECT_EQ(Read(written), c.question.empty() ? "new" : "old") << c.chosen;
    }
}

TEST_F(TerminalExport, CancelWritesNothing)
{
    Receive("A");
    dialogs.QueueFile(std::nullopt);
    page->m_buttonExport->click();
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(TerminalExport, AFileThatCannotBeWrittenIsReportedAndNothingIsLeft)
{
    Receive("A");
    std::ofstream(dir / "plain") << "x";
    fs::create_directory(dir / "taken.txt");
    struct Case {
        std::string chosen;
        std::string target;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {(dir / "plain" / "Log").string(), (dir / "plain" / "log.txt").string(), "Not a directory"},
        {(dir / "missing" / "log.txt").string(), (dir / "missing" / "log.txt").string(), "No such file or directory"},
        {(dir / "Taken.TXT").string(), (dir / "taken.txt").string(), "Is a directory"},
    };
    for (const auto& c : cases) {
        dialogs.Reset();
        dialogs.QueueFile(c.chosen);
        page->m_buttonExport->click();
        ASSERT_EQ(dialogs.Boxes().size(), 1u) << c.chosen;
        const auto box = dialogs.Boxes().front();
        EXPECT_EQ(box.text, "ERROR: Could not write the file \"" + c.target + "\": " + c.reason + ".");
        EXPECT_EQ(box.caption, nm::platform::ApplicationName());
        EXPECT_EQ(box.buttons, nm::platform::MsgButtons::Ok);
    }
    auto entries = Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"plain", "taken.txt"}));
    EXPECT_TRUE(fs::is_empty(dir / "taken.txt"));
}

TEST_F(TerminalPage, ScreenshotShowsTheControlsUnclipped)
{
    page->m_checkLocalEcho->click();
    Receive("AT+VERSION\r\n1.2.3\r\nOK\r\n");
    page->m_radioHexa->click();
    Receive("Hello, module!\r\n\x01\x7f\xff");
    const QString file = QStringLiteral(NM_TEST_OUTPUT_DIR "/terminal-page.png");
    ASSERT_TRUE(page->grab().save(file));
    EXPECT_TRUE(fs::file_size(file.toStdString()) > 0);
    const std::vector<QWidget*> labelled = {page->m_radioAscii, page->m_radioHexa, page->m_checkLocalEcho,
                                            page->m_buttonExport, page->m_buttonClearScreen};
    for (size_t i = 0; i < labelled.size(); ++i) {
        EXPECT_GE(labelled[i]->width(), labelled[i]->sizeHint().width()) << i;
        if (i + 1 < labelled.size()) {
            EXPECT_LE(labelled[i]->geometry().right(), labelled[i + 1]->geometry().left()) << i;
        }
    }
    EXPECT_LE(page->m_buttonClearScreen->geometry().right(), page->width());
}

}  // namespace
