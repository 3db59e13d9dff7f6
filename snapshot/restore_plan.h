// What "Restore writable…" would write: for every writable row of the grid whose value now
// differs from the file's, the write that typing the file's value text into the row would
// make (the entry rule of value_parse.h and the write of commit_edit.h), provided that it
// stores exactly the registers the file holds. Every other difference is listed with the
// reason it is left alone. Nothing here talks to a device.
#pragma once

#include "regmap/commit_edit.h"
#include "snapshot/snapshot.h"

#include <QLocale>
#include <QString>

#include <cstddef>
#include <vector>

namespace tarvolin {

struct RestoreWrite {
    GroupKind grid = GroupKind::Main;
    std::size_t row = 0; // row of the grid (and of `now`), from 0
    uint16_t address = 0;
    QString name;
    QString nowText;  // the value as read now
    QString fileText; // the value the row gets back
    RegisterWrite write;
    // Ticked in the confirmation unless the register is a command or the clock: writing an old
    // value back there does something (starts an update, sets the clock back).
    bool proposed = true;
    QString note; // why it is not proposed
};

struct RestoreSkip {
    std::size_t row = 0;
    uint16_t address = 0;
    QString name;
    QString reason;
};

struct RestorePlan {
    std::vector<RestoreWrite> writes;
    std::vector<RestoreSkip> skipped;
    // Writable rows that already hold the file's value.
    std::size_t alreadySame = 0;
};

// `now`: one grid's rows as just read, in grid order (the map of the program decides what is
// writable, not the file); `file`: a whole snapshot, of which the rows of the same grid with
// the same address, name and type count.
RestorePlan planRestore(std::span<const SnapshotRow> now, GroupKind grid, const Snapshot& file,
                        const QLocale& locale = QLocale::system());

// Registers where writing an old value starts something: the station clock (Data 1 registers
// 6 and 7) and every "Update Control" register.
bool isCommandRegister(GroupKind grid, const SnapshotRow& row);

} // namespace tarvolin
