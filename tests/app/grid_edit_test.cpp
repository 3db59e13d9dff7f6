// The edit state of the register grids: data rows counted from 0, the grid's rows from its
// header.
#include "app/grid_edit.h"
#include "regmap/grid_model.h"
#include "regmap/tables.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(GridEdit, GridRowsBecomeDataRowsAndOnlyRowsOfTheModelExist) {
    RegisterGridModel rows(GroupKind::Main);
    rows.rebuild(mainGroups);
    const int count = rows.rowCount();
    ASSERT_GT(count, 6);
    GridEdit edit;
    edit.rows = &rows;

    struct Case {
        const char* what;
        int gridRow;
        const RowState* state;
        bool writable;
    };
    const Case cases[] = {
        {"the header", 0, nullptr, false},
        {"the serial number in registers 0-1", 1, &rows.rowState(0), false},
        {"register 5", 5, &rows.rowState(4), false},
        {"the time in register 6", 6, &rows.rowState(5), true},
        {"the last row", count, &rows.rowState(count - 1), IsWritable(rows.rowState(count - 1))},
        {"below the last row", count + 1, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edit.rowState(dataRowOf(c.gridRow)), c.state) << c.what;
        EXPECT_EQ(edit.writable(dataRowOf(c.gridRow)), c.writable) << c.what;
        EXPECT_EQ(gridRowOf(dataRowOf(c.gridRow)), c.gridRow) << c.what;
    }
    EXPECT_EQ(edit.rowState(noRow), nullptr);
    EXPECT_EQ(GridEdit{}.rowState(0), nullptr) << "no rows yet";
}

TEST(GridEdit, AnEditCountsOnlyOnAWritableRowAndClearEndsIt) {
    RegisterGridModel rows(GroupKind::Main);
    rows.rebuild(mainGroups);
    GridEdit edit;
    edit.rows = &rows;
    EXPECT_FALSE(edit.editing());
    EXPECT_FALSE(edit.editingWritable());

    edit.selected = 4;
    edit.row = 4; // not writable
    EXPECT_TRUE(edit.editing());
    EXPECT_FALSE(edit.editingWritable());
    edit.row = 5;
    EXPECT_TRUE(edit.editingWritable());

    edit.clear();
    EXPECT_FALSE(edit.editing());
    EXPECT_EQ(edit.selected, noRow);
    EXPECT_EQ(edit.rows, &rows) << "the grid's rows stay";
}

} // namespace
} // namespace tarvolin
