// Reads one block of registers into a grid's rows: the one step behind the poll, Read all and
// a restore's read-back. An answer never overwrites a row written after its request left (the
// rows' read ticket), nor the text of the cell being edited; an answer to a grid rebuilt since
// changes nothing. A failed read greys its rows and says why in the debug log.
#pragma once

#include "app/window/grid_side.h"
#include "comm/result_codes.h"
#include "regmap/block_plan.h"

#include <QString>
#include <qcorotask.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvolin {

class DeviceLink;

class BlockReader {
public:
    struct Hooks {
        std::function<void(const QString&)> log;
        // The data row being edited in this grid now; noRow for none.
        std::function<int(const GridSide&)> editedRow;
        // A read of the grid's current build has ended: rcOk when its rows took the answer.
        // What the value log and the plot take from every read.
        std::function<void(const GridSide&, const BlockPlan&, ResultCode)> blockRead;
    };
    BlockReader(DeviceLink& link, Hooks hooks) : link_(link), hooks_(std::move(hooks)) {}

    struct Outcome {
        ResultCode result = rcCancelled;
        // The grid is still the build the plan was made on.
        bool current = false;
        // On rcOk, the register bytes as they came.
        std::vector<uint8_t> registers;
    };
    // Nothing is logged or stored for a cancelled read (Close or quitting).
    QCoro::Task<Outcome> read(GridSide grid, BlockPlan plan, int unit);

private:
    DeviceLink& link_;
    Hooks hooks_;
};

} // namespace tarvolin
