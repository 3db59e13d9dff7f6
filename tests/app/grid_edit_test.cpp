// The edit state of the register grids: data rows counted from 0, the grid's rows from its
// header.
#include "app/window/grid_edit.h"
#include "regmap/grid_model.h"
#include "regmap/tables.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(GridEdit, GridRowsBecomeDataRowsAndOnlyRowsOfTheModelExist) {
    RegisterGridModel rows(GroupKind::Main);
    rows.rebuild(mainGroupsFor(false));
    const int count = rows.rowCount();
    ASSERT_EQ(count, 3127);
    GridEdit edit;
    edit.rows = &rows;

    // Grid rows as the grid's events count them, with the register each stands for and
    // whether the station lets it be written (the documented map, tests/regmap/golden).
    struct Case {
        const char* what;
        int gridRow;
        int address; // -1: no such data row
        bool writable;
    };
    const Case cases[] = {
        {"the header", 0, -1, false},
        {"the serial number in registers 0-1", 1, 0, false},
        {"register 5", 5, 5, false},
        {"the time in register 6", 6, 6, true},
        {"the last row", 3127, 20997, false},
        {"below the last row", 3128, -1, false},
    };
    for (const Case& c : cases) {
        const RowState* state = edit.rowState(dataRowOf(c.gridRow));
        EXPECT_EQ(state != nullptr, c.address >= 0) << c.what;
        if (state) {
            EXPECT_EQ(state->address, c.address) << c.what;
        }
        EXPECT_EQ(edit.writable(dataRowOf(c.gridRow)), c.writable) << c.what;
        EXPECT_EQ(gridRowOf(dataRowOf(c.gridRow)), c.gridRow) << c.what;
    }
    EXPECT_EQ(edit.rowState(noRow), nullptr);
    EXPECT_EQ(GridEdit{}.rowState(0), nullptr) << "no rows yet";
}

TEST(GridEdit, AnEditCountsOnlyOnAWritableRowAndClearEndsIt) {
    RegisterGridModel rows(GroupKind::Main);
    rows.rebuild(mainGroupsFor(false));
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
    EXPECT_FALSE(edit.editingWritable());
    EXPECT_EQ(edit.selected, noRow);
    // The grid's rows stay: the next selection is judged on them.
    EXPECT_TRUE(edit.writable(5));
}

} // namespace
} // namespace tarvolin
