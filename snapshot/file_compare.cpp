/*
 * Compares two loaded snapshots grid by grid and collects the result as log lines and one total.
 * The first snapshot's rows of a grid are copied out and passed to compareSnapshots as the current
 * rows, with the whole second snapshot beside them. A grid without rows in the first snapshot is
 * skipped, even when the second has some.
 */
#include "snapshot/file_compare.h"

#include "snapshot/snapshot_compare.h"

#include <vector>

namespace tarvolin {

QString SnapshotFilesComparison::stateText() const {
    return QStringLiteral("%1 rows differ between %2 and %3 (debug log)")
        .arg(differing)
        .arg(firstName, secondName);
}

SnapshotFilesComparison compareSnapshotFiles(const Snapshot& first, const Snapshot& second,
                                             const QString& firstName, const QString& secondName) {
    SnapshotFilesComparison result;
    result.firstName = firstName;
    result.secondName = secondName;
    result.lines << QStringLiteral("Compare %1 with %2").arg(firstName, secondName);
    for (GroupKind kind : {GroupKind::Main, GroupKind::Virtual}) {
        std::vector<SnapshotRow> rows;
        for (const SnapshotRow& r : first.rows)
            if (r.grid == kind) rows.push_back(r);
        // A file of one grid says nothing of the other: no report of rows it lacks.
        if (rows.empty()) continue;
        const SnapshotComparison c = compareSnapshots(rows, kind, second);
        result.differing += c.count(RowComparison::Differs);
        // The report pairs entries with rows by index, so it needs the very vector that was
        // compared, in the same order.
        result.lines << c.reportLines(rows, firstName, secondName);
    }
    return result;
}

} // namespace tarvolin
