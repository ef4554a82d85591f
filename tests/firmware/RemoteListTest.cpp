#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "firmware/CRemoteListCtrl.h"

namespace {

class RemoteList : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.SetUpColumns();
        list.resize(700, 120);
        for (int row = 0; row < 12; ++row)
            list.AppendRow({"ROUTER", QStringLiteral("000D6F00000000%1").arg(row, 2, 10, QChar('0')), "1.0", "QR41",
                            "node"});
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    // The pixels of a row's Progress cell as the list paints them now.
    QImage ProgressCell(int row)
    {
        const QRect cell = list.visualRect(list.model()->index(row, CRemoteListCtrl::kProgressColumn));
        return list.viewport()->grab(cell).toImage();
    }

    CRemoteListCtrl list;
};

TEST_F(RemoteList, RowsCarryAnUncheckedBoxAndTheirTexts)
{
    ASSERT_EQ(list.rowCount(), 12);
    EXPECT_FALSE(list.IsItemChecked(3));
    EXPECT_EQ(list.item(3, 0)->flags() & Qt::ItemIsUserCheckable, Qt::ItemIsUserCheckable);
    EXPECT_EQ(list.item(3, 2)->text(), "000D6F0000000003");
    EXPECT_EQ(list.item(3, 5)->text(), "node");
    list.item(3, 5)->setText("a node name far too long for its column");
    list.resizeRowToContents(3);
    EXPECT_LT(list.rowHeight(3), 2 * list.fontMetrics().height()) << "one line a row, as a report list shows it";
    list.item(3, 0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(list.IsItemChecked(3));
}

// A list of grid lines and check boxes: a click on a row's texts selects
// none of them, so no row is shown as chosen unless its box is checked.
TEST_F(RemoteList, AClickOnARowsTextsSelectsNoneOfThem)
{
    EXPECT_TRUE(list.showGrid());
    const QRect cell = list.visualRect(list.model()->index(3, 2));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    for (const QModelIndex& index : list.selectionModel()->selectedIndexes())
        EXPECT_EQ(index.column(), 0) << "row " << index.row();
    EXPECT_FALSE(list.IsItemChecked(3));
}

TEST_F(RemoteList, BarsExistOnlyForExistingRowsAndTakePositionsUnchanged)
{
    list.AddProgress(12);
    list.AddProgress(-1);
    list.SetItemProgress(12, 40);
    EXPECT_EQ(list.ItemProgress(12), -1);
    EXPECT_EQ(list.ItemProgress(-1), -1);

    list.AddProgress(0);
    list.AddProgress(11);
    EXPECT_EQ(list.ItemProgress(0), 0);
    for (int position : {37, 100, 5}) {  // not required to rise: a failed row goes back to 0
        list.SetItemProgress(11, position);
        EXPECT_EQ(list.ItemProgress(11), position);
    }
    EXPECT_EQ(list.ItemProgress(0), 0);

    list.DeleteAllProgress();
    EXPECT_EQ(list.ItemProgress(0), -1);
    EXPECT_EQ(list.ItemProgress(11), -1);
    list.DeleteAllProgress();
}

TEST_F(RemoteList, BarIsPaintedInItsCellAndFollowsScrollingAndResizing)
{
    const QImage plain = ProgressCell(1);
    list.AddProgress(1);
    list.SetItemProgress(1, 100);
    QImage full;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        full = ProgressCell(1);
        return full != plain;
    })) << "the bar is drawn over the cell";
    list.SetItemProgress(1, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProgressCell(1) != full; })) << "the position shows";
    list.SetItemProgress(1, 100);

    // The bar is painted from the cell's own rectangle, so it follows every
    // scroll and column change.
    list.horizontalHeader()->resizeSection(2, 60);
    list.verticalScrollBar()->setValue(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProgressCell(1) != ProgressCell(2); }))
        << "only the row with a bar shows one";
    EXPECT_EQ(ProgressCell(1).size(), full.size());
}

}  // namespace
