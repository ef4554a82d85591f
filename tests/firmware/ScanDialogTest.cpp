/*
 * Drives the scan dialog through its buttons, list and keys against scripted module commands and
 * scripted message boxes, checking what it sends, what it lists and which address it hands back.
 * The fixture routes every module command through an answer function that hands out queued replies
 * and notes whether the wait cursor was up at that moment, while the wait-cursor hooks count
 * nesting depth. RunModal posts a zero-delay timer before exec, so a test's actions run inside the
 * modal loop and the dialog is closed even when they fail to end it.
 */
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "ScriptedDialogs.h"
#include "ScriptedModuleCommands.h"
#include "firmware/CScanDlg.h"
#include "platform/DialogUnits.h"
#include "platform/KeyPreFilter.h"
#include "platform/WaitCursor.h"

namespace {

using namespace std::string_literals;

// A scan reply in which the line starting with * and the CLD line are not listed, so three rows
// remain; the T row's address holds a comma and the SED name keeps its separator.
const std::string kScan = "\r\n*RTR|000D6F0000ABCDEF|0000|1.2.3|QM41|local\r\n"
                          "RTR|000D6F0000000001|1A2B|1.2.3|QM41|hall way\r\n"
                          "CLD|1|\r\n"
                          "T|000D,6F|X|1|M|no address\r\n"
                          "SED|000D6F0000000002|3C4D|1.0|QR62|BOOK|shelf\r\n"
                          "\r\nOK\r\n";

// Raised by the wait cursor's begin hook and lowered by its end hook; above zero means a wait
// cursor is up, and zero after a search means every begin was matched by an end.
int g_waitDepth = 0;

using Call = nm::test::ScriptedModuleCommands::Call;
using Kind = nm::test::ScriptedModuleCommands::Kind;
// Calls as the scripted commands record them: a Search must produce this wake-up and then the
// full-reply scan command with 15 as its third field.
const Call kWake{Kind::WakeUp, {}, 0, {}};
const Call kScanCall{Kind::FullReply, "at+ds\r\n", 15, {}};

// A window that swallows Enter and Escape, as the main dialog and its pages do.
class SwallowingParent : public QWidget, public nm::platform::IPreTranslateKeys {
public:
    SwallowingParent() { nm::platform::InstallKeyPreFilter(); }
    bool PreTranslateKey(QKeyEvent* event) override
    {
        // Returning true claims Return, keypad Enter and Escape for this window, and the dialog,
        // its child, must still act on them.
        return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape;
    }
};

class ScanDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        nm::platform::CWaitCursor::SetHooks({[] { ++g_waitDepth; }, [] { --g_waitDepth; }});
        // Each command takes the front reply, and an empty queue yields ERROR; the last reply is
        // never removed, so {kScan, "ERROR"} gives kScan and then ERROR for every later search.
        commands.answer = [this](const std::string&) {
            // Read inside the command, so it reflects the cursor while the scan runs rather than
            // after it.
            waitShownDuringScan = g_waitDepth > 0;
            if (replies.empty())
                return std::string("ERROR");
            std::string reply = replies.front();
            if (replies.size() > 1)
                replies.erase(replies.begin());
            return reply;
        };
    }
    void TearDown() override { nm::platform::CWaitCursor::SetHooks({}); }

    // Texts of one column from top to bottom; every row must have an item in that column.
    std::vector<std::string> Column(int column) const
    {
        std::vector<std::string> texts;
        for (int row = 0; row < dlg.m_list->rowCount(); ++row)
            texts.push_back(dlg.m_list->item(row, column)->text().toStdString());
        return texts;
    }

    void ClickRow(int row)
    {
        // visualRect is in viewport coordinates, so the click goes to the viewport, at the centre
        // of the row's column 1 cell.
        const QRect cell = dlg.m_list->visualRect(dlg.m_list->model()->index(row, 1));
        QTest::mouseClick(dlg.m_list->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Runs the dialog modally; whileOpen acts on it and must end it.
    int RunModal(const std::function<void()>& whileOpen)
    {
        // A zero-delay timer fires only once exec has started its loop, so whileOpen runs while
        // the dialog is modal.
        QTimer::singleShot(0, &dlg, [&] {
            dlg.activateWindow();
            // Key and mouse events sent by whileOpen need the dialog to be the active window.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
            whileOpen();
            // done(-1) ends exec so that a script which leaves the dialog open cannot hang the
            // test; -1 is neither Accepted nor Rejected.
            if (dlg.isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                dlg.done(-1);
            }
        });
        return dlg.exec();
    }

    nm::test::ScriptedDialogs boxes;
    nm::test::ScriptedModuleCommands commands;
    SwallowingParent parent;
    // Declared after commands and parent, which it is built with, so it is destroyed before them.
    CScanDlg dlg{commands, &parent};
    bool waitShownDuringScan = false;
    std::vector<std::string> replies;  // the scans' answers in turn, the last one staying
};

TEST_F(ScanDialog, TemplateAndColumns)
{
    EXPECT_EQ(dlg.objectName(), "IDD_SCAN");
    EXPECT_EQ(dlg.windowTitle(), "Scan");
    EXPECT_EQ(dlg.font().family(), "Arial");
    EXPECT_EQ(dlg.font().pointSize(), 9);
    // Geometry is checked in dialog units of the dialog's own Arial 9 font, and equal minimum and
    // maximum sizes mean a fixed size.
    const nm::platform::DialogUnits du(dlg.font());
    EXPECT_EQ(dlg.size(), QSize(du.X(279), du.Y(187)));
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_EQ(dlg.m_btnSearch->geometry(), du.Rect(7, 166, 50, 14));
    EXPECT_EQ(dlg.m_btnApply->geometry(), du.Rect(222, 166, 50, 14));
    EXPECT_EQ(dlg.m_list->geometry(), du.Rect(7, 7, 265, 158));
    EXPECT_EQ(dlg.m_btnSearch->text(), "Search");
    EXPECT_EQ(dlg.m_btnApply->text(), "Apply");
    // Neither button may be default or auto-default, so Enter can never press one.
    for (QPushButton* button : {dlg.m_btnSearch, dlg.m_btnApply})
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->text().toStdString();

    // Header texts with widths compared in pixels as listed, not in dialog units.
    const std::vector<std::pair<std::string, int>> columns = {
        {"Inx", 35}, {"Type", 45}, {"IEEE Address", 170}, {"Version", 70}, {"ModelType", 70}, {"NodeName", 203}};
    ASSERT_EQ(dlg.m_list->columnCount(), static_cast<int>(columns.size()));
    for (int column = 0; column < dlg.m_list->columnCount(); ++column) {
        EXPECT_EQ(dlg.m_list->horizontalHeaderItem(column)->text().toStdString(), columns[column].first);
        EXPECT_EQ(dlg.m_list->columnWidth(column), columns[column].second) << columns[column].first;
        EXPECT_TRUE(dlg.m_list->horizontalHeaderItem(column)->textAlignment() & Qt::AlignLeft);
    }
    EXPECT_TRUE(dlg.m_list->showGrid());
    EXPECT_EQ(dlg.m_list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(dlg.m_list->rowCount(), 0);
    EXPECT_TRUE(dlg.m_strSelectedAddress.empty());
}

TEST_F(ScanDialog, SearchWakesTheModuleAndListsTheScannedRows)
{
    replies = {kScan};
    dlg.m_btnSearch->click();

    // One click wakes the module first and only then sends the scan.
    EXPECT_EQ(commands.Calls(), (std::vector<Call>{kWake, kScanCall}));
    EXPECT_TRUE(waitShownDuringScan);
    EXPECT_EQ(g_waitDepth, 0);
    EXPECT_TRUE(boxes.Texts().empty());
    // The index counts listed rows from 0, so the skipped local and CLD lines leave no gap.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"RTR", "T", "SED"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"000D6F0000000001", "000D,6F", "000D6F0000000002"}))
        << "a row whose address cannot be framed is listed all the same";
    EXPECT_EQ(Column(3), (std::vector<std::string>{"1.2.3", "1", "1.0"}));
    EXPECT_EQ(Column(4), (std::vector<std::string>{"QM41", "M", "QR62"}));
    EXPECT_EQ(Column(5), (std::vector<std::string>{"hall way", "no address", "BOOK|shelf"}));
    EXPECT_TRUE(dlg.m_strSelectedAddress.empty()) << "filling the list picks nothing";
}

TEST_F(ScanDialog, PickedAddressFollowsTheRowThatChangedLastAndOutlivesASearch)
{
    // The literal is split after \xE9 because a hex escape would otherwise swallow the following
    // 1; this second reply stays for every later search.
    replies = {kScan, "\r\nR|A\xE9" "1|X|1|M|latin-1 byte\r\nOK\r\n"};
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.m_btnSearch->click();

    // Clicking row 2 and then moving up twice changes the current row each time, and the pick
    // follows it.
    ClickRow(2);
    EXPECT_EQ(dlg.m_strSelectedAddress, "000D6F0000000002");
    QTest::keyClick(dlg.m_list, Qt::Key_Up);
    EXPECT_EQ(dlg.m_strSelectedAddress, "000D,6F") << "handed back as listed; its user refuses it";
    QTest::keyClick(dlg.m_list, Qt::Key_Up);
    EXPECT_EQ(dlg.m_strSelectedAddress, "000D6F0000000001");

    // This search takes the second reply, replacing the three rows with one, yet the earlier pick
    // survives.
    dlg.m_btnSearch->click();
    EXPECT_EQ(dlg.m_strSelectedAddress, "000D6F0000000001") << "a search keeps the pick";
    ASSERT_EQ(dlg.m_list->rowCount(), 1);
    ClickRow(0);
    EXPECT_EQ(dlg.m_strSelectedAddress, "A\xE9" "1") << "the address keeps the module's own bytes";
}

TEST_F(ScanDialog, FailedSearchLeavesTheListEmpty)
{
    // The first search fills three rows, so the second, answered by ERROR, is seen to empty a list
    // that was not empty.
    replies = {kScan, "ERROR"};
    dlg.m_btnSearch->click();
    ASSERT_EQ(dlg.m_list->rowCount(), 3);

    dlg.m_btnSearch->click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ERROR: Could not scan the remote device."});
    EXPECT_EQ(dlg.m_list->rowCount(), 0);
    // Both searches wake the module and send the scan, failing or not.
    EXPECT_EQ(commands.Calls(), (std::vector<Call>{kWake, kScanCall, kWake, kScanCall}));
}

TEST_F(ScanDialog, ApplyAcceptsWithThePickedAddress)
{
    replies = {kScan};
    const int result = RunModal([&] {
        dlg.m_btnSearch->click();
        ClickRow(0);
        // Apply is clicked after the row so the accepted dialog carries that row's address.
        QTest::mouseClick(dlg.m_btnApply, Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dlg.m_strSelectedAddress, "000D6F0000000001");
}

// The dialog keeps Enter and Escape for itself although its parent
// swallows them, and Enter presses no button.
TEST_F(ScanDialog, EnterAcceptsAndEscapeCancelsWhereverTheFocusIs)
{
    // Each case focuses a named child, presses a key and expects exec's result; the same dialog is
    // run again for every case.
    const struct {
        const char* focus;
        Qt::Key key;
        int result;
    } cases[] = {
        {"IDC_SCAN_SEARCH", Qt::Key_Return, QDialog::Accepted}, {"IDC_SCAN_APPLY", Qt::Key_Enter, QDialog::Accepted},
        {"IDC_SCAN_LIST", Qt::Key_Return, QDialog::Accepted},   {"IDC_SCAN_SEARCH", Qt::Key_Escape, QDialog::Rejected},
        {"IDC_SCAN_LIST", Qt::Key_Escape, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        QWidget* target = dlg.findChild<QWidget*>(c.focus);
        ASSERT_NE(target, nullptr) << c.focus;
        const int result = RunModal([&] {
            target->setFocus();
            EXPECT_EQ(QApplication::focusWidget(), target) << c.focus;
            QTest::keyClick(target, c.key);
        });
        EXPECT_EQ(result, c.result) << c.focus << " " << c.key;
    }
    // No command at all was sent, so Enter with the focus on Search ended the dialog without
    // clicking Search.
    EXPECT_TRUE(commands.Calls().empty()) << "Enter on Search does not search";
}

}  // namespace
