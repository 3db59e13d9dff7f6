// A snapshot of the register grids: every row's map, unit, register address, name, value type
// and value as read, with the time it was read, or why it could not be read. Written to and
// read from a CSV file (snapshot_csv.h), compared with the grids (snapshot_compare.h), and the
// source of a restore of the writable registers (restore_plan.h). Plain data.
#pragma once

#include "regmap/row_freshness.h"
#include "regmap/row_state.h"
#include "regmap/tables.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace tarvolin {

// A row that was never read (no poll reached it, or a Read all ended early) has the result
// kNotRead (regmap/row_freshness.h).

struct SnapshotRow {
    GroupKind grid = GroupKind::Main;
    int unit = 1; // Modbus unit address the row was read from
    uint16_t address = 0;
    QString name;
    uint8_t type = vtUnsigned; // ValueType code 0-12
    bool writable = false;
    // 0: the value was read. Otherwise the result code of the failed read (kNotRead: never).
    int readResult = kNotRead;
    // As a grid row keeps it: a wide row has the register at `address` in the low half and the
    // next one in the high half; a one-register row its register sign-extended.
    int32_t value = 0;
    // The value as shown: formatValue's text for a row taken from a grid, the file's text for
    // one read from a file (what Restore types into the row). Empty when not read.
    QString text;
    QDateTime readAt; // UTC; invalid when not read

    bool read() const { return readResult == 0; }
    bool wide() const { return isWideType(type); }
    // The grid row this stands for (type, RS_WIDE, RS_WRITABLE; no group start).
    RowState rowState() const;
    // The same register contents: the low 16 bits of a one-register row, all 32 of a wide one.
    bool sameValue(int32_t other) const;
};

struct Snapshot {
    std::vector<SnapshotRow> rows; // Data 1 rows first, then Virtual rows, each in grid order
    std::size_t count(GroupKind grid) const;
};

// Appends a grid's rows as they stand: `rows` with their values, `names`, `readResults` (0 or
// a result code; rows past the span are kNotRead) and `readTimes` (milliseconds since the
// epoch, UTC, for the rows read).
void appendGridRows(Snapshot& snapshot, GroupKind grid, int unit, std::span<const RowState> rows,
                    std::span<const QString> names, std::span<const int> readResults,
                    std::span<const qint64> readTimes);

// "Data 1" or "Virtual": the grid's name in files and messages.
QString gridName(GroupKind grid);

// The value type's name in files ("unsigned", "serial", "centi" …); empty for codes 13-15.
QString typeName(unsigned typeCode);
// The code of a type name; -1 when the name is none of them.
int typeCodeOf(QStringView name);

} // namespace tarvolin
