// A row as the row dialog's fields give it, every field a text, checked by the workbench's
// rules: the numbers read first (address, scale, offset, decimals), then the names and the
// row's rules (buildRow, checkRow). What is wrong is said of the field it is in.
#pragma once

#include "workbench/device_row.h"
#include "workbench/row_input.h"

#include <QString>

namespace tarvolin {

// "" or "auto" for automatic decimals; a number with a point (or a decimal comma) for scale
// and offset; whole decimal digits for the address, in the device's base.
RowBuild buildRowFromTexts(const RowTexts& texts, AddressBase base);

// "address: 65536 is outside 0-65535": a problem as the window says it.
QString rowProblemText(const RowProblem& problem);

} // namespace tarvolin
