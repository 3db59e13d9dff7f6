// One row of the register workbench: a named value of a device, where it lies, how it is read
// and shown, and whether it may be written.
#pragma once

#include "workbench/register_order.h"
#include "workbench/register_table.h"
#include "workbench/value_type.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace tarvolin {

// Addresses are kept as they go on the wire (0-based); manuals count from 0 or from 1, and
// each device shows them the way its manual does.
enum class AddressBase : uint8_t { zero = 0, one = 1 };

// decimals: fixed places, or automatic: up to 15 significant digits, which hides the binary
// noise of a scale such as 0.1, and exactly for whole numbers that are not scaled.
inline constexpr int kAutoDecimals = -1;
inline constexpr int kMaxDecimals = 15;
inline constexpr int kMaxNameLength = 80;
inline constexpr int kMaxUnitLength = 32;

// A name or unit the files and the screen show as it is: no control or invisible character,
// no half of a surrogate pair. Device names keep the rule too.
bool isShownText(const QString& text);

struct DeviceRow {
    QString name;
    RegisterTable table = RegisterTable::holdingRegister;
    uint16_t address = 0; // 0-based
    DeviceValueType type;
    // 32-bit and 64-bit types only; abcd for every other type, so that equal rows compare equal.
    RegisterOrder order = RegisterOrder::abcd;
    double scale = 1.0; // shown value = raw × scale + offset
    double offset = 0.0;
    int decimals = kAutoDecimals;
    QString unit;
    bool writable = false;
    bool operator==(const DeviceRow&) const = default;
};

// The address as the user reads it: 0-based, or 1 more.
uint32_t shownAddress(uint16_t address, AddressBase base);
// The shown address back to the wire's; nullopt outside 0-65535 (1-65536 for base 1).
std::optional<uint16_t> addressFromShown(int64_t shown, AddressBase base);
// Shown address text: decimal digits only.
std::optional<uint16_t> addressFromShownText(QStringView text, AddressBase base);

// Which part of a row a problem is with; the files point at that field.
enum class RowField : uint8_t {
    name,
    table,
    address,
    type,
    order,
    scale,
    offset,
    decimals,
    unit,
    writable,
};
const char* rowFieldName(RowField field);

struct RowProblem {
    RowField field;
    QString message;
};

// The rules every row keeps, whoever made it: a name of 1 to 80 characters and a unit of at
// most 32, neither with control or invisible characters (nor half a surrogate pair); a type the table holds; every register of the
// value inside 0-65535; a finite scale other than 0 and a finite offset, and both left at 1 and
// 0 for types that are no number to scale (bit, hex, string, bit field); decimals automatic or
// 0-15; writable only in a table that can be written (coils, holding registers).
std::optional<RowProblem> checkRow(const DeviceRow& row);

// The number of registers (or bits) the row reads.
inline int rowRegisterCount(const DeviceRow& row) {
    return registerCount(row.type);
}

} // namespace tarvolin
