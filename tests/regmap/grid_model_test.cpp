#include "regmap/grid_model.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tarvolin {
namespace {

using Range = std::pair<int, int>; // first..last row of one dataChanged signal

class GridModelTest : public ::testing::Test {
protected:
    GridModelTest() : model(GroupKind::Main) {
        model.rebuild(mainGroupsFor(false));
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             EXPECT_EQ(from.column(), RegisterGridModel::ValueColumn);
                             EXPECT_EQ(to.column(), RegisterGridModel::ValueColumn);
                             signalled.push_back({from.row(), to.row()});
                         });
    }

    QString text(int row, int column) const { return model.index(row, column).data().toString(); }

    RegisterGridModel model;
    std::vector<Range> signalled;
};

TEST_F(GridModelTest, RowsAndHeaders) {
    EXPECT_EQ(model.rowCount(), 3127);
    EXPECT_EQ(model.columnCount(), 3);
    const QStringList headers = {"Addr", "Feldname", "Wert"};
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
    EXPECT_EQ(text(0, 0), "0-1");
    EXPECT_EQ(text(23, 0), "26-27");
    EXPECT_EQ(text(23, 1), "Seriennummer Repeater 3");
    EXPECT_EQ(text(23, 2), ""); // nothing shown before the first poll
    model.rebuild(mainGroupsFor(true));
    EXPECT_EQ(model.rowCount(), 4127);
    EXPECT_EQ(text(3227, 0), "10000-10001");
}

TEST(GridModel, VirtualAddressColumn) {
    RegisterGridModel model(GroupKind::Virtual);
    model.rebuild(virtualGroups);
    ASSERT_EQ(model.rowCount(), 39);
    EXPECT_EQ(model.index(0, 0).data().toString(), "3000-3001"); // serial number
    EXPECT_EQ(model.index(9, 0).data().toString(), "3010");      // counter: first register only
    EXPECT_TRUE(isWide(model.rowState(9)));
}

TEST_F(GridModelTest, OnlyWritableValueCellsCanBeSelectedAndEdited) {
    const Qt::ItemFlags editable = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    EXPECT_EQ(model.flags(model.index(5, 2)), editable); // Systemzeit Empfangsstation
    EXPECT_EQ(model.flags(model.index(4, 2)), Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(model.index(5, 1)), Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(model.index(5, 0)), Qt::ItemIsEnabled);
}

TEST_F(GridModelTest, PollSignalsOnlyChangedRowsAndSparesTheEditedCell) {
    const std::optional<BlockPlan> plan = planData1Poll(model.rows(), 0, 0, 30);
    ASSERT_TRUE(plan.has_value());
    std::vector<uint8_t> answer(2 * plan->quantity(), 0);
    answer[2 * 5 + 1] = 9; // register 5

    std::vector<int> entered;
    QObject::connect(&model, &RegisterGridModel::valueTextEntered,
                     [&](int row) { entered.push_back(row); });
    ASSERT_TRUE(model.setData(model.index(5, 2), "12"));
    EXPECT_FALSE(model.setData(model.index(5, 1), "name"));
    EXPECT_EQ(entered, std::vector<int>{5});
    signalled.clear();
    ASSERT_TRUE(model.storeBlock(*plan, answer, 5));
    EXPECT_EQ(signalled, (std::vector<Range>{{0, 4}, {6, 57}}));
    EXPECT_EQ(text(4, 2), "9");
    EXPECT_EQ(text(5, 2), "12");           // the typed text stays while the edit runs...
    EXPECT_EQ(model.rowState(5).value, 0); // ...though the value is stored

    signalled.clear();
    ASSERT_TRUE(model.storeBlock(*plan, answer));
    EXPECT_EQ(signalled, (std::vector<Range>{{5, 5}})); // the edit ended: its cell catches up
    EXPECT_EQ(text(5, 2), "00:00:00");

    signalled.clear();
    ASSERT_TRUE(model.storeBlock(*plan, answer));
    EXPECT_TRUE(signalled.empty()); // the same values again repaint nothing

    answer[2 * 8 + 1] = 3; // register 8, grid row 8
    answer[2 * 9 + 1] = 4;
    ASSERT_TRUE(model.storeBlock(*plan, answer));
    EXPECT_EQ(signalled, (std::vector<Range>{{7, 8}}));
    EXPECT_EQ(text(7, 2), "3");
}

TEST_F(GridModelTest, ShortAnswerChangesNothing) {
    const std::optional<BlockPlan> plan = planData1Poll(model.rows(), 0, 0, 30);
    ASSERT_TRUE(plan.has_value());
    const std::vector<uint8_t> answer(2 * plan->quantity() - 1, 0xFF);
    EXPECT_FALSE(model.storeBlock(*plan, answer));
    EXPECT_TRUE(signalled.empty());
    EXPECT_EQ(text(4, 2), "");
}

// Row 5 (the clock's time, register 6) written between two reads of its block: the read that
// left before the write keeps off it, freshness included; the read that left after brings the
// device's value.
TEST_F(GridModelTest, AReadThatLeftBeforeAWriteDoesNotOverwriteIt) {
    const std::optional<BlockPlan> plan = planData1Poll(model.rows(), 0, 0, 30);
    ASSERT_TRUE(plan.has_value());
    std::vector<uint8_t> older(2 * plan->quantity(), 0);
    older[2 * 5 + 1] = 7;  // register 5, row 4
    older[2 * 6 + 1] = 30; // register 6, row 5: 00:01:00, the value before the write

    const uint64_t before = model.readTicket();
    model.setRowValue(5, 754, true); // typed and written
    EXPECT_TRUE(model.awaitingReadBack(5));
    const QString written = text(5, 2);
    const uint64_t after = model.readTicket();
    signalled.clear();
    ASSERT_TRUE(model.storeBlock(*plan, older, -1, before));
    EXPECT_EQ(text(4, 2), "7");
    EXPECT_EQ(text(5, 2), written);
    EXPECT_EQ(model.rowState(5).value, 754);
    EXPECT_TRUE(model.awaitingReadBack(5));
    EXPECT_EQ(signalled, (std::vector<Range>{{0, 4}, {6, 57}}));

    std::vector<uint8_t> newer = older;
    newer[2 * 6 + 1] = 0xF2; // 754 = 0x02F2: the device holds what was written
    newer[2 * 6] = 0x02;
    ASSERT_TRUE(model.storeBlock(*plan, newer, -1, after));
    EXPECT_FALSE(model.awaitingReadBack(5));
    EXPECT_EQ(model.rowState(5).value, 754);

    // A value that is only shown (not written) is overwritten by any read, and a rebuild
    // forgets what was written.
    model.setRowValue(4, 1);
    EXPECT_FALSE(model.awaitingReadBack(4));
    model.setRowValue(6, 1, true);
    model.rebuild(mainGroupsFor(false));
    EXPECT_FALSE(model.awaitingReadBack(6));
}

TEST_F(GridModelTest, SetRowValueShowsIt) {
    model.setRowValue(6, 8445);
    EXPECT_EQ(text(6, 2), "29.07.2016");
    EXPECT_EQ(signalled, (std::vector<Range>{{6, 6}}));
}

} // namespace
} // namespace tarvolin
