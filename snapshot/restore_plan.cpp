/*
 * Works out which registers a restore may write, without writing any. Each writable row of the
 * current grid is looked up in the file by address and then passes a chain of checks. It ends as a
 * write, as a skip with its reason, or as one more in the count of rows already the same. The
 * order of the checks matters, since later ones rely on what earlier ones ruled out.
 */
#include "snapshot/restore_plan.h"

#include "regmap/value_show.h"

#include <QHash>

namespace tarvolin {

// The name rule holds in both grids, the address rule in Main alone: address 6 of the Virtual grid
// is an ordinary register.
bool isCommandRegister(GroupKind grid, const SnapshotRow& row) {
    if (row.name.startsWith(QLatin1String("Update Control"))) return true;
    return grid == GroupKind::Main && (row.address == 6 || row.address == 7);
}

RestorePlan planRestore(std::span<const SnapshotRow> now, GroupKind grid, const Snapshot& file,
                        const QLocale& locale) {
    RestorePlan plan;
    // Maps an address to its index in file.rows. Insert replaces, so the last of several rows with
    // one address would count.
    QHash<int, std::size_t> fileRow;
    for (std::size_t i = 0; i < file.rows.size(); ++i)
        if (file.rows[i].grid == grid) fileRow.insert(file.rows[i].address, i);

    for (std::size_t i = 0; i < now.size(); ++i) {
        const SnapshotRow& row = now[i];
        if (!row.writable) continue;
        const auto skip = [&](const QString& reason) {
            plan.skipped.push_back({i, row.address, row.name, reason});
        };
        const auto found = fileRow.constFind(row.address);
        if (found == fileRow.constEnd()) {
            skip(QStringLiteral("not in the file"));
            continue;
        }
        const SnapshotRow& saved = file.rows[*found];
        if (saved.type != row.type || saved.name != row.name) {
            skip(QStringLiteral("the file has \"%1\" (%2) at this address")
                     .arg(saved.name, typeName(saved.type)));
            continue;
        }
        // Both read checks must come before the values are compared: an unread row keeps the
        // default value 0, which would pass for a real zero.
        if (!saved.read()) {
            skip(QStringLiteral("not read when the file was saved"));
            continue;
        }
        if (!row.read()) {
            skip(QStringLiteral("could not be read now"));
            continue;
        }
        if (row.sameValue(saved.value)) {
            ++plan.alreadySame;
            continue;
        }
        // The file's value text typed into the row, as the grid's edit would take it.
        const CommitPlan typed = planCommitEdit(row.rowState(), saved.text, false, true, locale);
        if (typed.keepEditing || typed.parse.status == ParseStatus::OutOfRange) {
            skip(typed.parse.message);
            continue;
        }
        if (typed.parse.status == ParseStatus::NoChange || !typed.write) {
            skip(QStringLiteral("\"%1\" gives no value").arg(saved.text));
            continue;
        }
        // The file's text and registers are separate columns that need not agree. If an unsigned
        // row has the text 5 but the register 0x0007, typing 5 gives another value than the saved
        // 7, and the row is refused.
        if (!saved.sameValue(typed.value)) {
            skip(QStringLiteral("typing \"%1\" would store %2, not the saved registers")
                     .arg(saved.text, formatValue(row.type, typed.value)));
            continue;
        }
        RestoreWrite w;
        w.grid = grid;
        w.row = i;
        w.address = row.address;
        w.name = row.name;
        w.nowText = row.text;
        w.fileText = formatValue(row.type, typed.value);
        w.write = *typed.write;
        // Such a register stays in the plan, so that it can still be ticked; it just starts
        // unticked, with the note as the reason.
        if (isCommandRegister(grid, row)) {
            w.proposed = false;
            w.note = QStringLiteral("command or clock register: tick it to write it");
        }
        plan.writes.push_back(std::move(w));
    }
    return plan;
}

} // namespace tarvolin
