// The value log ("Log to file…"): UTF-8 CSV, one line for every row of every poll answer while
// logging is on, written and flushed a line at a time. docs/guide/snapshots.md ("Snapshot and
// log files") describes it for users.
//
//   time,grid,unit,address,name,value,registers
//   2026-12-14T16:30:05.123Z,Data 1,1,0,Seriennummer Empfangsstation,3.000000001,0x0001 0x3000
#pragma once

#include "snapshot/snapshot.h"

#include <QDateTime>
#include <QString>

namespace tarvolin {

// The first line of a log file, with its line end.
QString valueLogHeader();

// The line of one row read at `time` (UTC, milliseconds), with its line end. `row` must have
// been read.
QString valueLogLine(const QDateTime& time, GroupKind grid, int unit, const SnapshotRow& row);

// "0x0001 0x3000": a row's registers in address order, as snapshot and log files give them.
QString registersText(const SnapshotRow& row);

} // namespace tarvolin
