/*
 * Groups neighbouring rows into register ranges small enough for one read, and puts the answer
 * back into the same rows. The poll planners and countBlocks() all rest on planBlock(): the endRow
 * of one block is where the next begins, so the caller hands it back as the poll position.
 * storeAnswer() needs the plan its request was made from, with the rows still in the same order.
 */
#include "regmap/block_plan.h"

#include "comm/byte_order.h"

#include <algorithm>

namespace tarvolin {

BlockPlan planBlock(std::span<const RowState> rows, std::size_t firstRow) {
    BlockPlan plan;
    plan.firstRow = firstRow;
    plan.startRegister = rows[firstRow].address;
    plan.endRegister = std::max(plan.startRegister, lastRegister(rows[firstRow]));
    std::size_t next = firstRow + 1;
    for (; next < rows.size(); ++next) {
        const RowState& row = rows[next];
        // With the block ending at register 10, a group starting at 11 still joins, while one
        // starting at 12 begins a new block.
        if (isGroupStart(row) && row.address > plan.endRegister + 1) break;
        // Unsigned 16-bit difference: a row below the start counts as far away and stops the
        // block rather than stretching it.
        const uint16_t reach = static_cast<uint16_t>(lastRegister(row) - plan.startRegister);
        // From start 100, a row ending at 224 gives 124 and joins, making 125 registers; one
        // ending at 225 stops the block.
        if (reach >= kMaxBlockRegisters) break;
        plan.endRegister = std::max(plan.endRegister, lastRegister(row));
    }
    plan.endRow = next;
    return plan;
}

std::size_t countBlocks(std::span<const RowState> rows) {
    std::size_t blocks = 0;
    // A block holds at least its first row, so p moves forward each time and the loop ends.
    for (std::size_t p = 0; p < rows.size(); p = planBlock(rows, p).endRow) ++blocks;
    return blocks;
}

BlockPlan planRowRead(std::span<const RowState> rows, std::size_t row) {
    BlockPlan plan;
    plan.firstRow = row;
    plan.endRow = row + 1;
    plan.startRegister = rows[row].address;
    plan.endRegister = std::max(plan.startRegister, lastRegister(rows[row]));
    return plan;
}

std::optional<BlockPlan> planData1Poll(std::span<const RowState> rows, std::size_t pollPosition,
                                       std::size_t topRow, std::size_t visibleRows) {
    if (rows.empty()) return std::nullopt;
    topRow = std::min(topRow, rows.size() - 1);
    const std::size_t pastLast = topRow + std::max<std::size_t>(visibleRows, 1);
    // With the top row at 10 and 20 rows visible, positions 10 to 29 stand; anything else goes
    // back to 10, which also restarts the round after scrolling.
    if (pollPosition >= rows.size() || pollPosition < topRow || pollPosition >= pastLast)
        pollPosition = topRow;
    return planBlock(rows, pollPosition);
}

std::optional<BlockPlan> planVirtualPoll(std::span<const RowState> rows, std::size_t pollPosition) {
    if (rows.empty()) return std::nullopt;
    // After the last block the position equals rows.size(), which starts the next round at the
    // first row.
    if (pollPosition >= rows.size()) pollPosition = 0;
    return planBlock(rows, pollPosition);
}

bool storeAnswer(std::span<RowState> rows, const BlockPlan& plan, std::span<const uint8_t> bytes) {
    const std::size_t registers = plan.quantity();
    // Checked before any row is touched, so a refused answer leaves no block half updated.
    if (bytes.size() < 2 * registers || plan.endRow > rows.size()) return false;
    auto reg = [&](std::size_t i) { return getBe16(&bytes[2 * i]); };
    for (std::size_t r = plan.firstRow; r < plan.endRow; ++r) {
        RowState& row = rows[r];
        const std::size_t offset = static_cast<uint16_t>(row.address - plan.startRegister);
        if (isWide(row)) {
            // A wide row needs both of its registers inside the answer. Registers 0x5678 and
            // 0x0001 give 0x00015678.
            if (offset + 1 >= registers) continue;
            row.value = static_cast<int32_t>(uint32_t{reg(offset + 1)} << 16 | reg(offset));
        } else {
            if (offset >= registers) continue;
            row.value = static_cast<int16_t>(reg(offset));
        }
    }
    return true;
}

QString readErrorText(ResultCode resultCode, const BlockPlan& plan) {
    return QString::asprintf("Read Error Result:%i Addr1:%u Addr2:%u", resultNumber(resultCode),
                             unsigned{plan.startRegister}, unsigned{plan.endRegister});
}

} // namespace tarvolin
