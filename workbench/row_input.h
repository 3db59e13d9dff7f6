// A row as a file gives it, before it is checked: the names of its table, type and order as
// written, its address as shown. Both map formats and the workspace read rows through here.
#pragma once

#include "workbench/device_row.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvolin {

struct RowInput {
    QString name;
    QString table;
    int64_t address = 0; // as shown, in the file's address base
    QString type;
    QString order; // empty: none given
    double scale = 1;
    double offset = 0;
    int decimals = kAutoDecimals;
    QString unit;
    bool writable = false;
};

struct RowBuild {
    std::optional<DeviceRow> row;
    RowProblem problem{RowField::name, {}}; // when row is empty
};

// The names read strictly (an order by its letters or an unambiguous alias, stored by its
// letters); a 32-bit or 64-bit type must give its order, any other none; the address within
// the base's range; then the rules of checkRow.
RowBuild buildRow(const RowInput& input, AddressBase base);

// The fields a file writes for a row, in the files' column order.
struct RowTexts {
    QString name, table, address, type, order, scale, offset, decimals, unit;
    bool writable = false;
};
RowTexts rowTexts(const DeviceRow& row, AddressBase base);

} // namespace tarvolin
