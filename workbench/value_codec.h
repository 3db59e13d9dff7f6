// A row's registers, as they came from the device, turned into its value and text; and a typed
// text turned into the registers (or the coil state) to write. Both directions go through the
// row's order, so that what is written reads back as typed.
#pragma once

#include "workbench/device_row.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvolin {

// The value's bytes in value order, A (the most significant) first; a string's characters in
// order. `registers` holds the row's registers, register n first; for a coil or a discrete
// input one element, its state (0 off, anything else on).
std::vector<uint8_t> valueBytes(const DeviceRow& row, std::span<const uint16_t> registers);
// The value's bits as one number (A the most significant byte); a bit field's bits shifted
// down; 0 for strings.
uint64_t rawValue(const DeviceRow& row, std::span<const uint16_t> registers);
// The registers that hold the raw value (its low bits), in the row's order. A bit field's
// value lies at its bits of an otherwise empty register; a string has no raw value.
std::vector<uint16_t> registersOfRaw(const DeviceRow& row, uint64_t raw);

struct DecodedValue {
    bool ok = false; // false when `registers` is not the row's count
    QString text;    // the value as shown, without the unit
    double number = 0; // the shown value as a number; NaN for a string
};

// The shown value = raw × scale + offset. Whole numbers that are not scaled are shown exactly
// (all 64 bits); scaled values are worked out in double precision. Floats that are not scaled
// show the shortest text that reads back as the same value. A string ends at its first NUL;
// bytes that are no printable ASCII show as \xNN.
DecodedValue decodeValue(const DeviceRow& row, std::span<const uint16_t> registers);
// "0.1 kW", or the text alone for a row without a unit.
QString textWithUnit(const DeviceRow& row, const QString& text);

enum class EntryStatus {
    ok,            // `registers` are to be written
    notANumber,    // the text is no number the row takes
    outOfRange,    // a number the row cannot hold, after scale and offset are undone
    notFinite,     // NaN or infinity typed
    tooLong,       // more characters than the string's registers hold
    notAscii,      // a character outside printable ASCII
    notWritable,   // the row may not be written
    needsRegister, // a bit field needs the register's current value to keep its other bits
};

struct EntryResult {
    EntryStatus status = EntryStatus::notANumber;
    // What to write, register n first; a coil: one element, 1 for on and 0 for off.
    std::vector<uint16_t> registers;
    QString message; // for every status but ok: "Value out of range: <text>" and the like
};

// The entry rule of the row's type:
// - numbers: the whole text, blanks around it and the row's unit after a blank aside; a decimal
//   comma is read like the point; leading zeros are decimal, never octal. Hexadecimal "0x…"
//   for whole-number types that are not scaled (its value is the number, range-checked like a
//   decimal one: "0xFFFF" is out of range for an i16, "-1" is not). Scale and offset are undone
//   ((typed - offset) / scale), whole-number types round to the nearest raw value (halves away
//   from zero), and the range is checked on that raw value. "nan" and "inf" are refused for
//   floats: a device takes them as a setting without complaint and they are hardly ever meant;
//   a finite number beyond the float's range is out of range.
// - bits: 0, 1, off, on, false, true.
// - strings: printable ASCII only, at most 2 characters a register, padded with NUL bytes (the
//   read side stops at the first, so a shorter text reads back as typed).
// - bit fields: the other bits of `current` (the register as last read) are kept.
EntryResult encodeEntry(const DeviceRow& row, const QString& text,
                        std::optional<uint16_t> current = std::nullopt);

} // namespace tarvolin
