// A grid's rows as read now beside a snapshot's rows of the same grid: which hold the same
// value, which differ, and which cannot be compared. Rows are matched by register address and
// name, so that a snapshot of a map of another size (the other KLP4 setting) or of another
// version still lines up wherever the maps agree.
#pragma once

#include "snapshot/snapshot.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

namespace tarvolin {

enum class RowComparison {
    Same,          // both read, the same registers
    Differs,       // both read, other registers
    Unmatched,     // the file has the address with another name or type: another map
    UnreadNow,     // the row has not been read now
    UnreadInFile,  // the file says the row was not read then
    MissingInFile, // the file has no row at this address
};

struct RowCompare {
    RowComparison kind = RowComparison::Same;
    QString fileText; // the file's value text, where the file has one
};

struct SnapshotComparison {
    GroupKind grid = GroupKind::Main;
    // One entry per row of the grid, in its order.
    std::vector<RowCompare> rows;
    // Rows of the file that match no row of the grid: at addresses the grid does not have, or
    // with another name or type there.
    std::vector<SnapshotRow> unmatchedInFile;

    std::size_t count(RowComparison kind) const;
    // The file's value of each row that differs, empty for every other row: the grid's marks.
    std::vector<QString> otherValues() const;
    // Lines for the debug log: a summary, then one line per differing or unmatched row, the
    // two values named as given ("now" and "file" for the device against a snapshot).
    QStringList reportLines(std::span<const SnapshotRow> now, const QString& nowName = "now",
                            const QString& fileName = "file") const;
};

// `now`: the grid's rows in grid order (one grid); `file`: a whole snapshot, of which only the
// rows of the same grid count.
SnapshotComparison compareSnapshots(std::span<const SnapshotRow> now, GroupKind grid,
                                    const Snapshot& file);

// The first debug line of a comparison of the grids with the snapshot at `path`.
QString compareWithFileHeader(const QString& path);
// The state line after it: `differing` rows of both grids differ from the file `fileName`.
QString compareWithFileState(std::size_t differing, const QString& fileName);

} // namespace tarvolin
