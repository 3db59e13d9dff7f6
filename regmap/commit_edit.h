// Ending an edit of a value cell: what the typed text does to the row and what is written.
#pragma once

#include "regmap/row_state.h"
#include "regmap/value_parse.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tarvolin {

// A Write Multiple Registers request for one row: the low 16 bits of the value go to the row's
// register, a wide row's high 16 bits to the next one, each high byte first.
struct RegisterWrite {
    uint16_t startRegister = 0;
    uint16_t quantity = 0; // 1, or 2 for a wide row
    std::array<uint8_t, 4> data{};
    uint8_t byteCount() const { return static_cast<uint8_t>(2 * quantity); }
};

RegisterWrite writeForRow(const RowState& row);

// Why an ended edit sends nothing.
enum class NoWriteReason {
    None,        // a write is due
    Cancelled,   // Escape: the stored value is shown again, nothing is sent
    NotWritable, // the row is not editable
    NoDevice,    // no connection open, or a download owns the line
};

struct CommitPlan {
    // A date or time that does not convert: show parse.message, leave the row in editing and
    // its cell as typed; nothing else happens.
    bool keepEditing = false;
    ParseResult parse; // OutOfRange: parse.message goes to the debug log
    int32_t value = 0; // the row's value from now on: store it and show it
    NoWriteReason reason = NoWriteReason::None;
    std::optional<RegisterWrite> write; // send this when present
};

// The rule that ends an edit. Unless cancelled the text is parsed; a value is written back
// whenever the device can be reached and the row is writable, also when the text changed
// nothing (the previous value is written again). `deviceAvailable`: a connection is open and
// no download runs.
CommitPlan planCommitEdit(const RowState& row, const QString& text, bool cancel,
                          bool deviceAvailable, const QLocale& locale = QLocale::system());

} // namespace tarvolin
