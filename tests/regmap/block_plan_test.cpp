/*
 * Checks how the rows of a register grid are cut into blocks for single Modbus reads, and how an
 * answer is put back into the rows. Group tables are expanded into rows, a planner picks a block
 * from a position, and the plan's next position is handed to the following call, so polling goes
 * round the grid. Row indexes count from 0 with an exclusive end, while a block's registers run
 * from first to last inclusive. The jump buttons' target rows are checked on the same grids.
 */
#include "regmap/block_plan.h"
#include "regmap/grid_rows.h"
#include "regmap/tables.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

namespace tarvolin {
namespace {

// Each row starts with value 0; the planner works from the address and the flags.
std::vector<RowState> rowsOf(std::span<const GroupDef> groups, GroupKind kind) {
    std::vector<RowState> rows;
    for (const MapRow& r : expandGroups(groups, kind)) rows.push_back({r.address, r.flags, 0});
    return rows;
}

std::vector<RowState> data1Rows(bool klp4) {
    // Held in a named vector because rowsOf() takes a span, which does not own the groups.
    const std::vector<GroupDef> groups = mainGroupsFor(klp4);
    return rowsOf(groups, GroupKind::Main);
}

using Block = std::pair<unsigned, unsigned>; // registers first..last

// Registers read by consecutive ticks, the position carried from tick to tick.
std::vector<Block> data1Ticks(const std::vector<RowState>& rows, std::size_t top, int ticks) {
    std::vector<Block> blocks;
    std::size_t position = 0;
    for (int i = 0; i < ticks; ++i) {
        const std::optional<BlockPlan> plan = planData1Poll(rows, position, top, 30);
        // Stopping early gives a shorter list, which then fails the comparison with the expected
        // blocks.
        if (!plan) break;
        blocks.push_back({plan->startRegister, plan->endRegister});
        position = plan->nextPollPosition();
    }
    return blocks;
}

TEST(BlockPlan, Data1FollowsTheVisibleRows) {
    struct Case {
        // Counted from 1, so the test subtracts 1 to get the row index the planner takes.
        std::size_t topGridRow;
        std::vector<Block> blocks;
    };
    // From grid row 59 the first block ends at row index 79, still within 30 rows of the top at
    // 58, so the next tick goes on there. That block ends at 139, outside the window, and the
    // third tick starts again at the top. In the other two cases the first block already reaches
    // past the window, so it is read every time.
    const Case cases[] = {
        {1, {{0, 65}, {0, 65}, {0, 65}}},
        {59, {{70, 90}, {100, 196}, {70, 90}, {100, 196}}},
        {140, {{200, 324}, {200, 324}}},
    };
    const std::vector<RowState> rows = data1Rows(false);
    for (const Case& c : cases)
        EXPECT_EQ(data1Ticks(rows, c.topGridRow - 1, int(c.blocks.size())), c.blocks)
            << "top grid row " << c.topGridRow;
}

TEST(BlockPlan, BlockRowsAndNextPosition) {
    const std::vector<RowState> rows = data1Rows(false);
    struct Case {
        std::size_t position;
        std::size_t top;
        std::size_t firstRow, endRow;
        uint16_t quantity;
    };
    // endRow is exclusive and the quantity counts registers, not rows: rows 79 to 138 are 60 rows
    // but cover registers 100 to 196, which is 97. The case from row 139 fills a whole read, 125
    // registers from 200 to 324.
    const Case cases[] = {
        {0, 0, 0, 58, 66},     // grid rows 1-58, up to the gap before register 70
        {0, 58, 58, 79, 21},   // a position above the window is pulled to the top
        {79, 58, 79, 139, 97}, // inside the window: the next block
        {139, 139, 139, 251, 125}, {5000, 0, 0, 58, 66}, // beyond the rows
        {0, 99999, 3126, 3127, 1}, // a top past the end is held to the last row
    };
    for (const Case& c : cases) {
        const std::optional<BlockPlan> plan = planData1Poll(rows, c.position, c.top, 30);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->firstRow, c.firstRow) << c.position << "/" << c.top;
        EXPECT_EQ(plan->endRow, c.endRow) << c.position << "/" << c.top;
        EXPECT_EQ(plan->quantity(), c.quantity) << c.position << "/" << c.top;
    }
}

TEST(BlockPlan, VirtualGridCyclesThroughAllBlocks) {
    const std::vector<RowState> rows = rowsOf(virtualGroups, GroupKind::Virtual);
    std::vector<Block> blocks;
    std::size_t position = 0;
    for (int i = 0; i < 4; ++i) {
        // There is no top row here: polling covers the whole grid whatever is visible, and after
        // the last block it returns to the first.
        const std::optional<BlockPlan> plan = planVirtualPoll(rows, position);
        ASSERT_TRUE(plan.has_value());
        blocks.push_back({plan->startRegister, plan->endRegister});
        position = plan->nextPollPosition();
    }
    EXPECT_EQ(blocks, (std::vector<Block>{{3000, 3021}, {5000, 5026}, {3000, 3021}, {5000, 5026}}));
}

TEST(BlockPlan, EmptyGridPlansNothing) {
    // No rows means no plan at all, so callers have to test the result before using it.
    EXPECT_FALSE(planData1Poll({}, 0, 0, 30).has_value());
    EXPECT_FALSE(planVirtualPoll({}, 0).has_value());
}

// The block never reaches 125 registers: a wide row whose second register would be the 126th
// stays out, though its first register would fit.
TEST(BlockPlan, LimitCountsTheLastRegisterOfAWideRow) {
    // At 123 the wide row ends on register 124, which makes 125 registers, the most one Modbus
    // read may ask for, and both rows go in. At 124 it would end on register 125, so the block
    // shrinks to the first row and its single register; the unused registers in between are not
    // read.
    for (uint16_t wideAt : {123, 124}) {
        const std::vector<RowState> rows = {{0, vtUnsigned | RS_GROUP_START, 0},
                                            {wideAt, vtCounter | RS_WIDE, 0}};
        const BlockPlan plan = planBlock(rows, 0);
        EXPECT_EQ(plan.endRow, wideAt == 123 ? 2u : 1u);
        EXPECT_EQ(plan.quantity(), wideAt == 123 ? 125 : 1);
    }
}

TEST(BlockPlan, StoresRegistersIntoTheRows) {
    std::vector<RowState> rows = {
        {100, vtSerial | RS_WIDE | RS_GROUP_START, 0},
        {102, vtSigned, 0},
        {105, vtUnsigned, 0}, // a gap inside the group is read along
        {200, vtUnsigned | RS_GROUP_START, 77},
    };
    // Registers 100 to 105 make 6 registers, or 12 answer bytes. The row at 200 starts a new group
    // after a gap and stays out.
    const BlockPlan plan = planBlock(rows, 0);
    ASSERT_EQ(plan.endRow, 3u);
    ASSERT_EQ(plan.quantity(), 6);
    // Bytes within a register come high first, but a wide row has its low register first: 0x5678
    // then 0x1234 gives 0x12345678. The four zero bytes are registers 103 and 104, which belong to
    // no row and are skipped.
    const std::vector<uint8_t> answer = {0x56, 0x78, 0x12, 0x34, 0xFF, 0xFE,
                                         0,    0,    0,    0,    0x80, 0x01};
    // One byte short of 12. The length is checked before anything is stored, so even rows whose
    // bytes did arrive keep their old values.
    EXPECT_FALSE(storeAnswer(rows, plan, std::span(answer).first(11)));
    EXPECT_EQ(rows[1].value, 0); // a short answer changes nothing
    EXPECT_TRUE(storeAnswer(rows, plan, answer));
    EXPECT_EQ(rows[0].value, 0x12345678);
    EXPECT_EQ(rows[1].value, -2);
    // 0x8001 is 32769, and 32769 - 65536 = -32767. The row is flagged unsigned, yet the stored
    // value is still signed, so code that shows it has to allow for that.
    EXPECT_EQ(rows[2].value, -32767); // stored sign-extended
    EXPECT_EQ(rows[3].value, 77);     // outside the block
}

// A Read all's steps: the blocks planBlock() makes walking the whole grid, and one row read
// again on its own registers.
TEST(BlockPlan, CountsBlocksAndPlansOneRow) {
    // Three blocks: register 0 alone, since the wide row at 124 would make 126 registers; then 124
    // to 126; then 300 to 302 after the gap.
    const std::vector<RowState> gapAndLimit = {
        {0, vtUnsigned | RS_GROUP_START, 0},  {124, vtCounter | RS_WIDE, 0}, // over the limit
        {126, vtUnsigned, 0},                 {300, vtUnsigned | RS_GROUP_START, 0}, // a gap
        {301, vtSerial | RS_WIDE, 0},
    };
    struct Case {
        const char* grid;
        std::vector<RowState> rows;
        std::size_t blocks;
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"gap and limit", gapAndLimit, 3},
        {"virtual", rowsOf(virtualGroups, GroupKind::Virtual), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(countBlocks(c.rows), c.blocks) << c.grid;

    // A single row is planned without its neighbours, even from the middle of a block. The wide
    // row at 301 takes two registers, the plain one at 126 takes one.
    const BlockPlan wide = planRowRead(gapAndLimit, 4);
    EXPECT_EQ(std::make_tuple(wide.firstRow, wide.endRow, wide.startRegister, wide.quantity()),
              std::make_tuple(std::size_t(4), std::size_t(5), uint16_t(301), uint16_t(2)));
    const BlockPlan narrow = planRowRead(gapAndLimit, 2);
    EXPECT_EQ(std::make_tuple(narrow.firstRow, narrow.endRow, narrow.startRegister,
                              narrow.quantity()),
              std::make_tuple(std::size_t(2), std::size_t(3), uint16_t(126), uint16_t(1)));
}

TEST(BlockPlan, ReadErrorLineNamesTheBlock) {
    const std::vector<RowState> rows = data1Rows(false);
    const std::optional<BlockPlan> plan = planData1Poll(rows, 0, 0, 30);
    ASSERT_TRUE(plan.has_value());
    // Addr2 is the last register of the block, 65, and not the quantity, which is 66.
    EXPECT_EQ(readErrorText(rcTimeout, *plan), "Read Error Result:-1 Addr1:0 Addr2:65");
}

TEST(JumpToAddress, LandingRows) {
    // Grid rows counted from 1, in the order of kJumpButtons; jumpTargetRow() counts from 0, hence
    // the - 1 below. A button added or moved there needs the same change here.
    const std::size_t off[] = {1, 140, 860, 888, 916, 1126, 1366, 1576, 2376, 2428};
    const std::vector<RowState> rowsOff = data1Rows(false), rowsOn = data1Rows(true);
    for (std::size_t i = 0; i < std::size(kJumpButtons); ++i) {
        const JumpButton& b = kJumpButtons[i];
        // With klp4 on, only the buttons for 7000 and 20000 land elsewhere, further down the grid;
        // the others keep their rows.
        const std::size_t on = b.address == 7000 ? 3176 : b.address == 20000 ? 3428 : off[i];
        EXPECT_EQ(jumpTargetRow(rowsOff, b.address), off[i] - 1) << b.objectName;
        EXPECT_EQ(jumpTargetRow(rowsOn, b.address), on - 1) << b.objectName;
    }
    // An address that has no row gives no target instead of a nearby row.
    EXPECT_FALSE(jumpTargetRow(rowsOff, 21000).has_value());
}

} // namespace
} // namespace tarvolin
