// How a register value is shown in the grid's value column, by its type code.
#pragma once

#include "regmap/row_state.h"

#include <QString>

#include <cstdint>

namespace tarvolin {

// The text of a value of the given type code (low four bits used). Codes without a rule of
// their own (13-15) show as unsigned numbers.
QString formatValue(unsigned typeCode, int32_t value);

inline QString rowValueText(const RowState& row) {
    return formatValue(row.flags, row.value);
}

} // namespace tarvolin
