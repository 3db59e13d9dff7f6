// The snapshot file: UTF-8 CSV, one header line, then one line per grid row, Data 1 rows
// first. docs/guide/snapshots.md ("Snapshot and log files") describes it for users.
//
//   map,unit,address,name,type,value,registers,time,writable,status
//   Data 1,1,0,Seriennummer Empfangsstation,serial,3.000000001,0x0001
//   0x3000,2026-12-14T16:30:05.120Z,0,ok Data 1,1,6,Systemzeit Empfangsstation,time,,,,1,error -1
//
// `registers` are the row's registers in address order as read ("0x0001 0x3000": register 0
// held 0x0001, register 1 0x3000); `value` is the value as the grid shows it; `status` is "ok",
// "error <result code>" (the read failed) or "not read"; a row not read has no value,
// registers or time.
#pragma once

#include "snapshot/snapshot.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tarvolin {

// The header line, without its line end: it also tells a snapshot from any other file.
QString snapshotHeader();
// Larger files are refused unread: 4177 rows take about 400 KiB.
inline constexpr qsizetype kSnapshotMaxBytes = 8 * 1024 * 1024;
// More rows than both grids can have together, many times over.
inline constexpr std::size_t kSnapshotMaxRows = 20000;

QByteArray writeSnapshotCsv(const Snapshot& snapshot);
// The lines after the header alone: rows appended to a file that has one.
QByteArray snapshotCsvRows(const Snapshot& snapshot);
// A row's status column: "ok", "error <result code>" or "not read".
QString snapshotStatusText(int readResult);

struct SnapshotReadResult {
    std::optional<Snapshot> snapshot;
    int line = 0; // the line (from 1) the error was found on; 0 for the file as a whole
    QString error;
    // loadSnapshotFile: the file could not be opened, for this reason (the system's words).
    QString openError;
    // "line 12: <error>", or the error alone.
    QString message() const;
};

// Reads a snapshot file's contents. Refused, with the first error found: not UTF-8, too large
// or too many rows, a first line other than the header, a row with the wrong number of
// fields, an unknown map, a unit outside 1-247, an address outside 0-65535 or given twice for
// a map, an unknown type, a writable mark other than 0 and 1, registers that are not one (two
// for serial and counter) hexadecimal 16-bit words, a time that is none, a value, registers or
// time for a row that was not read, an unknown status, a quote not closed, no rows at all.
SnapshotReadResult readSnapshotCsv(QByteArrayView contents);

// Reads the file at path: as readSnapshotCsv, and refused when it cannot be read or is larger
// than kSnapshotMaxBytes.
SnapshotReadResult loadSnapshotFile(const QString& path);

} // namespace tarvolin
