// Which registers one poll request reads, and how the answer lands in the rows.
#pragma once

#include "comm/result_codes.h"

#include "regmap/row_state.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvolin {

// The most registers one Read Input Registers request may ask for (Modbus Application
// Protocol, function code 4: quantity 1 to 125).
inline constexpr int kMaxBlockRegisters = 125;

// One request: rows [firstRow, endRow) of the grid's row array (data rows counted from 0),
// registers startRegister..endRegister. endRow is the row that did not join; the next poll
// of the grid starts there, whether this request succeeds or fails.
struct BlockPlan {
    std::size_t firstRow = 0;
    std::size_t endRow = 0;
    uint16_t startRegister = 0;
    uint16_t endRegister = 0;
    uint16_t quantity() const { return static_cast<uint16_t>(endRegister - startRegister + 1); }
    std::size_t nextPollPosition() const { return endRow; }
};

// Coalesces rows from `firstRow` on into one block. A row joins unless it starts a group after
// a gap (gaps inside a group are read along) or its last register would make the block reach
// 125 registers. The rows must exist (firstRow below rows.size()).
BlockPlan planBlock(std::span<const RowState> rows, std::size_t firstRow);

// How many requests planBlock() makes of the whole grid, one after the other: the steps of a
// Read all.
std::size_t countBlocks(std::span<const RowState> rows);

// The request that reads one row again (a restore's read-back): its registers only.
BlockPlan planRowRead(std::span<const RowState> rows, std::size_t row);

// Data 1: only blocks that start in the visible part are read. `topRow` is the data row shown
// at the top, `visibleRows` the number of data rows fully visible. Nothing for an empty grid.
std::optional<BlockPlan> planData1Poll(std::span<const RowState> rows, std::size_t pollPosition,
                                       std::size_t topRow, std::size_t visibleRows);

// Virtual grid: the blocks follow each other through the whole grid. Nothing for an empty grid.
std::optional<BlockPlan> planVirtualPoll(std::span<const RowState> rows, std::size_t pollPosition);

// Stores a successful answer (the register bytes as received, high byte first) in the rows of
// the block: a wide row takes its first register as the low half and the next as the high
// half, any other row its register sign-extended. An answer shorter than the block changes
// nothing and gives false.
bool storeAnswer(std::span<RowState> rows, const BlockPlan& plan, std::span<const uint8_t> bytes);

// Debug log line of a failed poll request.
QString readErrorText(ResultCode resultCode, const BlockPlan& plan);

} // namespace tarvolin
