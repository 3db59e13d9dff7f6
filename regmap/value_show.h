// How a register value is shown in the grid's value column, by its type code.
#pragma once

#include "regmap/row_state.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace tarvolin {

// The text of a value of the given type code (low four bits used). Codes without a rule of
// their own (13-15) show as unsigned numbers.
QString formatValue(unsigned typeCode, int32_t value);

// The same text as Latin-1 characters into `out`, which holds at least kValueTextCapacity of
// them; returns how many were written. For writers of many rows at once (a fleet's output),
// which need no QString of each.
inline constexpr std::size_t kValueTextCapacity = 32;
std::size_t formatValueTo(unsigned typeCode, int32_t value, char* out);

inline QString rowValueText(const RowState& row) {
    return formatValue(row.flags, row.value);
}

} // namespace tarvolin
