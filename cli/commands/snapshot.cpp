// snapshot save FILE | compare FILE | restore FILE: the window's Save, Compare and Restore
// writable… for scripts. A restore lists what it would write and writes only with --yes; the
// clock and the update registers only with --include-clock; onto another station than the
// snapshot's only with --other-station.
#include "cli/command_table.h"
#include "cli/commands/common.h"
#include "cli/interrupts.h"
#include "host/atomic_file.h"
#include "services/debug_texts.h"
#include "snapshot/restore_plan.h"
#include "snapshot/restore_report.h"
#include "snapshot/snapshot_compare.h"
#include "snapshot/snapshot_csv.h"
#include "snapshot/station_identity.h"
#include "station/station_session.h"

#include <QFileInfo>

#include <algorithm>

namespace tarvolin::cli::commands {

namespace {

constexpr const char* kActions[] = {"save", "compare", "restore"};

bool hasVirtualRows(const Snapshot& snapshot) {
    return snapshot.count(GroupKind::Virtual) > 0;
}

// Reads the maps the run needs; false (said) when a signal cut the read short.
bool readNow(CommandContext& context, bool withVirtual, Snapshot& now) {
    now = context.session->readAll(withVirtual, barFor(context, "read all"));
    context.progress.clear();
    return !Interrupts::stopped();
}

ExitCode save(CommandContext& context, const std::string& path) {
    Snapshot now;
    if (!readNow(context, context.line.has("with-virtual"), now)) {
        context.diag.error(path + " not written: the read was interrupted");
        return ExitCode::interrupted;
    }
    if (!replaceFileAtomically(path, writeSnapshotCsv(now).toStdString())) {
        context.diag.error("cannot write " + path);
        return ExitCode::usage;
    }
    std::size_t unread = 0;
    for (const SnapshotRow& row : now.rows) unread += row.read() ? 0 : 1;
    if (unread > 0)
        context.diag.error(std::to_string(unread) + " rows could not be read; saved as such in " +
                           path);
    else
        context.diag.note("saved " + std::to_string(now.rows.size()) + " rows in " + path);
    return unread > 0 ? ExitCode::deviceError : ExitCode::ok;
}

const char* comparisonWord(RowComparison kind) {
    switch (kind) {
    case RowComparison::Same: return "same";
    case RowComparison::Differs: return "differs";
    case RowComparison::Unmatched: return "another map";
    case RowComparison::UnreadNow: return "not read now";
    case RowComparison::UnreadInFile: return "not read in file";
    case RowComparison::MissingInFile: return "not in file";
    }
    return "?";
}

ExitCode compare(CommandContext& context, const std::string& path, const Snapshot& file) {
    Snapshot now;
    if (!readNow(context, context.line.has("with-virtual") || hasVirtualRows(file), now))
        return ExitCode::interrupted;
    Table table;
    table.columns = {"map", "address", "name", "now", "file", "comparison"};
    std::size_t differing = 0;
    QStringList report{compareWithFileHeader(QString::fromStdString(path))};
    for (GroupKind grid : {GroupKind::Main, GroupKind::Virtual}) {
        std::vector<SnapshotRow> rows;
        for (const SnapshotRow& row : now.rows)
            if (row.grid == grid) rows.push_back(row);
        if (rows.empty()) continue;
        const SnapshotComparison c = compareSnapshots(rows, grid, file);
        differing += c.count(RowComparison::Differs) + c.count(RowComparison::Unmatched) +
                     c.unmatchedInFile.size();
        report << c.reportLines(rows);
        for (std::size_t i = 0; i < rows.size() && i < c.rows.size(); ++i) {
            if (c.rows[i].kind == RowComparison::Same) continue;
            table.rows.push_back({Cell::of(gridName(grid)), Cell::whole(rows[i].address),
                                  Cell::of(rows[i].name),
                                  rows[i].read() ? Cell::of(rows[i].text) : Cell::none(),
                                  Cell::of(c.rows[i].fileText),
                                  Cell::of(comparisonWord(c.rows[i].kind))});
        }
        for (const SnapshotRow& row : c.unmatchedInFile)
            table.rows.push_back({Cell::of(gridName(grid)), Cell::whole(row.address),
                                  Cell::of(row.name), Cell::none(), Cell::of(row.text),
                                  Cell::of("not in the map")});
    }
    context.out.table(table);
    for (const QString& line : report) context.diag.note(line.toStdString());
    ExitCode code = readExit(now.rows);
    return worse(code, differing > 0 ? ExitCode::differences : ExitCode::ok);
}

ExitCode restore(CommandContext& context, const std::string& path, const Snapshot& file) {
    StationSession& session = *context.session;
    Snapshot now;
    if (!readNow(context, hasVirtualRows(file), now)) return ExitCode::interrupted;
    const QString fileName = QFileInfo(QString::fromStdString(path)).fileName();
    const bool includeClock = context.line.has("include-clock");
    std::vector<RestoreWrite> writes;
    std::vector<RestoreSkip> skipped;
    std::size_t same = 0;
    std::vector<SnapshotRow> data1Now;
    for (GroupKind grid : {GroupKind::Main, GroupKind::Virtual}) {
        std::vector<SnapshotRow> rows;
        for (const SnapshotRow& row : now.rows)
            if (row.grid == grid) rows.push_back(row);
        if (rows.empty()) continue;
        const RestorePlan plan = planRestore(rows, grid, file, QLocale::c());
        same += plan.alreadySame;
        writes.insert(writes.end(), plan.writes.begin(), plan.writes.end());
        skipped.insert(skipped.end(), plan.skipped.begin(), plan.skipped.end());
        if (grid == GroupKind::Main) data1Now = std::move(rows);
    }
    const StationCheck station = checkStation(file.rows, data1Now);
    if (!station.warning.isEmpty())
        context.diag.error(restoreStationWarningLine(fileName, station.warning).toStdString());
    for (const RestoreSkip& skip : skipped)
        context.diag.note(restoreRefusedLine(skip).toStdString());

    Table table;
    table.columns = {"map", "address", "name", "now", "file", "action"};
    std::vector<RestoreWrite> chosen;
    for (const RestoreWrite& w : writes) {
        const bool write = w.proposed || includeClock;
        std::string action = write ? "write" : "left: " + w.note.toStdString() +
                                                   " (--include-clock writes it)";
        table.rows.push_back({Cell::of(gridName(w.grid)), Cell::whole(w.address), Cell::of(w.name),
                              Cell::of(w.nowText), Cell::of(w.fileText), Cell::of(action)});
        if (write) chosen.push_back(w);
    }
    if (writes.empty()) {
        context.diag.note(nothingToRestoreText(fileName, same, skipped.size()).toStdString());
        return ExitCode::ok;
    }
    if (!context.line.has("yes")) {
        context.out.table(table);
        context.diag.note("nothing written: --yes writes the " + std::to_string(chosen.size()) +
                          " rows marked write");
        return ExitCode::ok;
    }
    if (station.match != StationMatch::Same && !context.line.has("other-station")) {
        context.out.table(table);
        context.diag.error("nothing written: " + path +
                           " may be another station's; --other-station writes it all the same");
        return ExitCode::usage;
    }

    RestoreTally tally;
    tally.total = chosen.size();
    tally.refused = skipped.size();
    tally.unticked = writes.size() - chosen.size();
    Table done;
    done.columns = {"map", "address", "name", "file", "outcome"};
    std::size_t step = 0;
    for (const RestoreWrite& w : chosen) {
        context.progress.show("restore", step++, chosen.size());
        const ResultCode rc = session.writeRegisters(w.grid, w.write);
        if (rc == rcCancelled) break;
        tally.attempt();
        RestoreRowResult row;
        if (rc != rcOk) {
            row = RestoreRowResult::writeFailed(writeErrorText(rc));
        } else {
            std::vector<uint8_t> registers;
            const ResultCode read =
                session.readRegisterBytes(w.grid, w.write.startRegister, w.write.quantity, registers);
            if (read == rcCancelled) break;
            if (read != rcOk) {
                row = RestoreRowResult::notReadBack(read);
            } else if (readBackMatches(w.write, registers)) {
                row = RestoreRowResult::verified();
            } else {
                const std::size_t rows[] = {w.row};
                const std::vector<SnapshotRow> again = session.readRows(w.grid, rows);
                row = again.empty() || !again[0].read() ? RestoreRowResult::readsBackUnknown()
                                                        : RestoreRowResult::readsBack(again[0].text);
            }
        }
        tally.add(row.outcome);
        done.rows.push_back({Cell::of(gridName(w.grid)), Cell::whole(w.address), Cell::of(w.name),
                             Cell::of(w.fileText), Cell::of(restoreRowLine(w, row))});
    }
    context.progress.clear();
    context.out.table(done);
    if (const std::optional<QString> ended = tally.endedByClose())
        context.diag.error(ended->toStdString());
    context.diag.note(tally.summary(fileName).toStdString());
    if (tally.done < tally.total) return ExitCode::interrupted;
    return tally.failed > 0 ? ExitCode::deviceError : ExitCode::ok;
}

} // namespace

std::string checkSnapshot(const ParsedLine& line, const ConnectionSpec&) {
    if (line.args.size() != 2)
        return "snapshot needs save, compare or restore and a FILE";
    const std::string& action = line.args[0];
    if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions))
        return "snapshot " + action + ": none of save, compare, restore";
    std::string error;
    if (!intOption(line, "virtual-unit", 1, 247, 2, error)) return error;
    if (action != "restore")
        for (const char* option : {"yes", "include-clock", "other-station"})
            if (line.has(option)) return std::string("--") + option + " is for snapshot restore";
    if (action == "restore" && line.has("with-virtual"))
        return "a restore writes the maps the snapshot holds: no --with-virtual";
    if (action != "save") {
        const SnapshotReadResult file = loadSnapshotFile(QString::fromStdString(line.args[1]));
        if (!file.snapshot) return line.args[1] + ": " + file.message().toStdString();
    }
    return {};
}

ExitCode snapshot(CommandContext& context) {
    const std::string& action = context.line.args[0];
    const std::string& path = context.line.args[1];
    if (action == "save") return save(context, path);
    const SnapshotReadResult file = loadSnapshotFile(QString::fromStdString(path));
    if (!file.snapshot) {
        context.diag.error(path + ": " + file.message().toStdString());
        return ExitCode::usage;
    }
    return action == "compare" ? compare(context, path, *file.snapshot)
                               : restore(context, path, *file.snapshot);
}

} // namespace tarvolin::cli::commands
