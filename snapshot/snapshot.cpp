/*
 * Fills snapshots from live grid rows and holds the rules that the comparison, the restore and the
 * CSV code share: when two values are equal, and how grids and types are named. appendGridRows is
 * called once per grid and adds to the rows already there, so the order of the calls sets the
 * order of the grids.
 */
#include "snapshot/snapshot.h"

#include "regmap/value_show.h"

#include <algorithm>
#include <array>

namespace tarvolin {

namespace {

// The position is the type code, and the names are written to files. Moving an entry changes what
// a code means, and renaming one makes older files unreadable.
const std::array<const char*, 13> kTypeNames = {
    "unsigned", "signed", "hex",       "serial",      "centi", "date",    "time",
    "counter",  "milli",  "split12_4", "split4_1_11", "stamp", "version",
};

} // namespace

RowState SnapshotRow::rowState() const {
    uint8_t flags = type & RS_TYPE_MASK;
    if (wide()) flags |= RS_WIDE;
    if (writable) flags |= RS_WRITABLE;
    return RowState{address, flags, value};
}

bool SnapshotRow::sameValue(int32_t other) const {
    if (wide()) return value == other;
    // Only the low half counts, so the sign extension does not matter: -1 and 65535 are both
    // 0xFFFF and compare as equal.
    return static_cast<uint16_t>(value) == static_cast<uint16_t>(other);
}

std::size_t Snapshot::count(GroupKind grid) const {
    return std::size_t(std::count_if(rows.begin(), rows.end(),
                                     [grid](const SnapshotRow& r) { return r.grid == grid; }));
}

void appendGridRows(Snapshot& snapshot, GroupKind grid, int unit, std::span<const RowState> rows,
                    std::span<const QString> names, std::span<const int> readResults,
                    std::span<const qint64> readTimes) {
    snapshot.rows.reserve(snapshot.rows.size() + rows.size());
    // The spans run parallel to rows by index and may be shorter. A missing name becomes empty,
    // and a missing result makes the row unread.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SnapshotRow row;
        row.grid = grid;
        row.unit = unit;
        row.address = rows[i].address;
        row.name = i < names.size() ? names[i] : QString();
        row.type = rowType(rows[i]);
        row.writable = isWritable(rows[i]);
        row.readResult = i < readResults.size() ? readResults[i] : kNotRead;
        // An unread row keeps value 0, an empty text and an invalid time, so that a leftover grid
        // value is not saved as a reading.
        if (row.read()) {
            row.value = rows[i].value;
            row.text = formatValue(row.type, row.value);
            if (i < readTimes.size())
                row.readAt = QDateTime::fromMSecsSinceEpoch(readTimes[i], Qt::UTC);
        }
        snapshot.rows.push_back(std::move(row));
    }
}

QString gridName(GroupKind grid) {
    return grid == GroupKind::Main ? QStringLiteral("Data 1") : QStringLiteral("Virtual");
}

QString typeName(unsigned typeCode) {
    return typeCode < kTypeNames.size() ? QString::fromLatin1(kTypeNames[typeCode]) : QString();
}

int typeCodeOf(QStringView name) {
    // The match is exact, including case.
    for (std::size_t i = 0; i < kTypeNames.size(); ++i)
        if (name == QLatin1String(kTypeNames[i])) return int(i);
    return -1;
}

} // namespace tarvolin
