// The rows of the two register grids: how many there can be, what the address column shows,
// and where the address buttons of the Data 1 grid land.
#pragma once

#include "regmap/row_state.h"
#include "regmap/tables.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvolin {

// Row capacity of the grids; the built-in tables fill at most 4127 and 39 rows.
inline constexpr std::size_t kData1RowCapacity = 4500;
inline constexpr std::size_t kVirtualRowCapacity = 50;

// Address column: "0-1" for a value spanning two registers. The Virtual grid shows the pair
// only for serial numbers; its counters show their first register alone.
QString addressText(const RowState& row, GroupKind kind);

// The first data row (counted from 0) whose register address is `address` or more; nothing
// when every row lies below it.
std::optional<std::size_t> jumpTargetRow(std::span<const RowState> rows, uint16_t address);

// The row that shows the register at `address` (a row's first register); none while the grid
// has no such row.
std::optional<std::size_t> rowOfRegister(std::span<const RowState> rows, uint16_t address);

// The address buttons of the Data 1 tab, left to right. There is none for register 10000.
struct JumpButton {
    const char* objectName;
    const char* caption;
    uint16_t address;
};
inline constexpr JumpButton kJumpButtons[] = {
    {"BT_Adr0", "0", 0},          {"BT_Adr200", "200", 200},
    {"BT_Adr1000", "1000", 1000}, {"BT_Adr1500", "1500", 1500},
    {"Button1", "2000", 2000},    {"BT_Adr2300", "2300", 2300},
    {"Button3", "2700", 2700},    {"BT_Adr3000", "3000", 3000},
    {"BT_Adr7000", "7000", 7000}, {"BT_Adr10000", "20000", 20000},
};

} // namespace tarvolin
