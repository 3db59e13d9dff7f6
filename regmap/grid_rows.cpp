/*
 * Formats a row's registers for the address column and finds rows by linear search, taking the
 * first match in row order.
 */
#include "regmap/grid_rows.h"

namespace tarvolin {

QString addressText(const RowState& row, GroupKind kind) {
    // A wide counter at 100 gives "100-101" in the Main grid but "100" in the Virtual one.
    const bool pair = isWide(row) && (kind == GroupKind::Main || rowType(row) == vtSerial);
    if (!pair) return QString::number(row.address);
    return QString::number(row.address) + QLatin1Char('-') +
           QString::number(static_cast<uint16_t>(row.address + 1));
}

std::optional<std::size_t> jumpTargetRow(std::span<const RowState> rows, uint16_t address) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].address >= address) return i;
    return std::nullopt;
}

std::optional<std::size_t> rowOfRegister(std::span<const RowState> rows, uint16_t address) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].address == address) return i;
    return std::nullopt;
}

} // namespace tarvolin
