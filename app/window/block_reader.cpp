#include "app/window/block_reader.h"

#include "app/window/device_link.h"
#include "regmap/grid_model.h"

#include <span>

namespace tarvolin {

QCoro::Task<BlockReader::Outcome> BlockReader::read(GridSide grid, BlockPlan plan, int unit) {
    RegisterGridModel* rows = grid.rows;
    const unsigned generation = rows->generation();
    // Rows written after this read leaves keep what was written.
    const uint64_t ticket = rows->readTicket();
    QCoro::Task<RegistersRead> reading =
        link_.readRegisters(unit, plan.startRegister, plan.quantity());
    RegistersRead read = co_await reading;
    Outcome outcome;
    outcome.result = read.result;
    outcome.current = generation == rows->generation();
    if (read.result == rcCancelled) co_return outcome;
    if (read.result != rcOk) {
        hooks_.log(readErrorText(read.result, plan));
        if (outcome.current) {
            rows->markBlockFailed(plan, read.result);
            hooks_.blockRead(grid, plan, read.result);
        }
        co_return outcome;
    }
    outcome.registers = std::move(read.registers);
    // The grid was rebuilt while the answer was on its way: the rows it names are gone.
    if (!outcome.current) co_return outcome;
    // The answer goes to the rows the plan named, wherever the grid has been scrolled since.
    // The cell being edited keeps the typed text; its row still takes the device's value. An
    // answer shorter than the block changes no row (the engine already refuses one).
    if (rows->storeBlock(plan, std::span<const uint8_t>(outcome.registers),
                         hooks_.editedRow(grid), ticket))
        hooks_.blockRead(grid, plan, rcOk);
    co_return outcome;
}

} // namespace tarvolin
