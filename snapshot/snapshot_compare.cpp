/*
 * Sorts each current row of one grid into a RowComparison kind by looking up its address in the
 * file, then gathers the file's rows that found no partner. The result holds one entry per current
 * row in the same order, and the other methods rely on that: counts, marks and report lines are
 * all derived from it. The entries carry no address, so a report needs the current rows again.
 */
#include "snapshot/snapshot_compare.h"

#include <QHash>
#include <algorithm>

namespace tarvolin {

std::size_t SnapshotComparison::count(RowComparison kind) const {
    return std::size_t(std::count_if(rows.begin(), rows.end(),
                                     [kind](const RowCompare& r) { return r.kind == kind; }));
}

std::vector<QString> SnapshotComparison::otherValues() const {
    // Starts with an empty string for every row, so the result lines up with the grid's rows by
    // index.
    std::vector<QString> values(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == RowComparison::Differs) values[i] = rows[i].fileText;
    return values;
}

SnapshotComparison compareSnapshots(std::span<const SnapshotRow> now, GroupKind grid,
                                    const Snapshot& file) {
    SnapshotComparison result;
    result.grid = grid;
    QHash<int, std::size_t> fileRow;
    for (std::size_t i = 0; i < file.rows.size(); ++i)
        if (file.rows[i].grid == grid) fileRow.insert(file.rows[i].address, i);

    // Holds the addresses at which name and type agreed too. Whether either side was read plays no
    // part, so an unread row still counts as matched.
    QHash<int, bool> matched;
    result.rows.reserve(now.size());
    for (const SnapshotRow& row : now) {
        RowCompare c;
        const auto found = fileRow.constFind(row.address);
        if (found == fileRow.constEnd()) {
            c.kind = RowComparison::MissingInFile;
            result.rows.push_back(c);
            continue;
        }
        const SnapshotRow& saved = file.rows[*found];
        // Set before the name and type are checked, so an Unmatched entry carries the file's text
        // as well.
        c.fileText = saved.text;
        // With another name or type, the same address is another register, and comparing the
        // values would mean nothing. The address is not put into matched, so the file's row also
        // turns up in unmatchedInFile.
        if (saved.type != row.type || saved.name != row.name) {
            c.kind = RowComparison::Unmatched;
            result.rows.push_back(c);
            continue;
        }
        matched.insert(row.address, true);
        // The current side is tested first: a row unread on both sides counts as UnreadNow. The
        // values are compared only when both were read, since an unread row holds 0.
        if (!row.read())
            c.kind = RowComparison::UnreadNow;
        else if (!saved.read())
            c.kind = RowComparison::UnreadInFile;
        else
            c.kind = row.sameValue(saved.value) ? RowComparison::Same : RowComparison::Differs;
        result.rows.push_back(c);
    }
    for (const SnapshotRow& saved : file.rows)
        if (saved.grid == grid && !matched.contains(saved.address))
            result.unmatchedInFile.push_back(saved);
    return result;
}

QStringList SnapshotComparison::reportLines(std::span<const SnapshotRow> now,
                                            const QString& nowName, const QString& fileName) const {
    QStringList lines;
    // The last number comes from unmatchedInFile and not from the Unmatched entries, so it also
    // takes in the file's rows at addresses the grid lacks. An Unmatched row appears in this
    // number alone, so the first five do not always add up to the grid's size.
    lines << QStringLiteral("Compare %1: %2 same, %3 differ, %4 not read, %5 not in the file, "
                            "%6 of the file unmatched")
                 .arg(gridName(grid))
                 .arg(count(RowComparison::Same))
                 .arg(count(RowComparison::Differs))
                 .arg(count(RowComparison::UnreadNow) + count(RowComparison::UnreadInFile))
                 .arg(count(RowComparison::MissingInFile))
                 .arg(unmatchedInFile.size());
    // `now` must be the rows given to compareSnapshots, in the same order. The second bound keeps
    // a shorter span from being read past its end, but cannot notice rows in another order.
    for (std::size_t i = 0; i < rows.size() && i < now.size(); ++i)
        if (rows[i].kind == RowComparison::Differs)
            lines << QStringLiteral("Differs %1 %2: %3 %4, %5 %6")
                         .arg(now[i].address)
                         .arg(now[i].name, nowName, now[i].text, fileName, rows[i].fileText);
    for (const SnapshotRow& saved : unmatchedInFile)
        lines << QStringLiteral("Unmatched in %1 %2 %3")
                     .arg(fileName)
                     .arg(saved.address)
                     .arg(saved.name);
    return lines;
}

QString compareWithFileHeader(const QString& path) {
    return QStringLiteral("Compare with %1").arg(path);
}

QString compareWithFileState(std::size_t differing, const QString& fileName) {
    return QStringLiteral("%1 rows differ from %2").arg(differing).arg(fileName);
}

} // namespace tarvolin
