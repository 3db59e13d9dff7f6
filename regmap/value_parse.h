// How text typed into a value cell becomes a register value again, by the row's type code.
#pragma once

#include "regmap/row_state.h"

#include <QLocale>
#include <QString>

#include <cstdint>

namespace tarvolin {

enum class ParseStatus {
    Ok,              // `value` is the new value
    NoChange,        // nothing usable was typed: the row keeps its value
    OutOfRange,      // a number the register cannot hold: the row keeps its value
    ConversionError, // no valid date or time: the edit must go on
};

struct ParseResult {
    ParseStatus status = ParseStatus::NoChange;
    int32_t value = 0; // the new value, or the row's value when nothing changes
    // OutOfRange: "Value out of range: <text>" for the debug log.
    // ConversionError: "'<text>' is not a valid date" / "... time" for a message box.
    QString message;
};

// Applies the entry rule of the row's type code to the typed text. The whole text is read,
// whatever its length; characters outside Latin-1 never form part of a number. Dates follow
// `locale`'s short date form besides the form the grid shows.
ParseResult ParseRowValue(const QString& text, const RowState& row,
                          const QLocale& locale = QLocale::system());

// The prefix a serial number typed without one gets from its register address: each module
// family keeps its serial numbers in its own range of the map.
uint32_t serialPrefixForAddress(uint16_t address);

} // namespace tarvolin
