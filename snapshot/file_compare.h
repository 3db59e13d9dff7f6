// Two snapshot files set against each other, the first as if it were the grids and the second
// as the file, grid by grid: what the debug log gets and the state line. The grids keep
// showing the device, so nothing here marks a row.
#pragma once

#include "snapshot/snapshot.h"

#include <QString>
#include <QStringList>

#include <cstddef>

namespace tarvolin {

struct SnapshotFilesComparison {
    QString firstName;
    QString secondName;
    // "Compare <first> with <second>", then the report of each grid the first file has rows
    // of, Data 1 before Virtual.
    QStringList lines;
    std::size_t differing = 0; // rows of both grids that differ

    QString stateText() const;
};

// `firstName`, `secondName`: the files' names as the log and the state line show them.
SnapshotFilesComparison compareSnapshotFiles(const Snapshot& first, const Snapshot& second,
                                             const QString& firstName, const QString& secondName);

} // namespace tarvolin
