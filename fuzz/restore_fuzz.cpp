// "Restore writable…" from an untrusted snapshot file: the file is read (readSnapshotCsv) and
// a restore planned from it (planRestore) against the rows of the Data 1 and Virtual grids as
// the program builds them from its tables, then the station check the confirmation starts with
// (checkStation).
//
// Rules: a row is written only if typing the file's value text into that row, by the row's
// entry rule (ParseRowValue), gives a value whose write (writeForRow) is exactly the write
// planned, and that write carries exactly the registers the file saved for the row; it is a
// writable row that was read now, with the file's name and type, holding another value; it is
// proposed unless it is a command or clock register. Every writable row is written, skipped
// or already the same, once. The station check unticks everything unless both serial numbers
// were read and are equal.
//
// The grids' registers hold their own addresses (a serial number or counter at 200 holds
// 0x00C9_00C8) unless the input says otherwise.
//
// Input: a flags byte (bit 0: the KLP4 map; bits 1-2: the locale dates are typed in: C,
// German, US English, French), a count byte (low 3 bits: rows changed), per changed row: grid
// and row (2 bytes, top bit the Virtual grid), value (4 bytes), read result (0: read, 1: error
// -1, 2: not read, otherwise read); then the snapshot file's bytes.
#include <QLocale>

#include <array>
#include <utility>
#include <vector>

#include "comm/byte_order.h"
#include "fuzz_input.h"
#include "regmap/commit_edit.h"
#include "regmap/grid_rows.h"
#include "regmap/tables.h"
#include "regmap/value_parse.h"
#include "regmap/value_show.h"
#include "snapshot/restore_plan.h"
#include "snapshot/snapshot_csv.h"
#include "snapshot/station_identity.h"

using namespace tarvolin;
using tarvolin::fuzz::require;

namespace {

constexpr qint64 readAtMs = 1'780'000'000'000;
constexpr int data1Unit = 1;
constexpr int virtualUnit = 2;

// What a grid row holds after a read of registers that hold their own addresses.
int32_t readValue(const MapRow& row) {
    if (row.flags & RS_WIDE)
        return static_cast<int32_t>(uint32_t(uint16_t(row.address + 1)) << 16 | row.address);
    return static_cast<int16_t>(row.address);
}

// One grid's rows as the window hands them to the restore: built from the tables the way the
// grid model builds them, every row read.
std::vector<SnapshotRow> gridRows(std::span<const GroupDef> groups, GroupKind grid, int unit) {
    const std::size_t capacity = grid == GroupKind::Main ? kData1RowCapacity : kVirtualRowCapacity;
    const std::vector<MapRow> map = expandGroups(groups, grid, fieldTable, capacity);
    std::vector<RowState> rows;
    std::vector<QString> names;
    for (const MapRow& row : map) {
        rows.push_back(RowState{row.address, row.flags, readValue(row)});
        names.push_back(row.name());
    }
    const std::vector<int> results(rows.size(), 0);
    const std::vector<qint64> times(rows.size(), readAtMs);
    Snapshot s;
    appendGridRows(s, grid, unit, rows, names, results, times);
    return std::move(s.rows);
}

struct Grids {
    std::vector<SnapshotRow> data1;
    std::vector<SnapshotRow> virtuals;
};

// Building the 4000 rows of Data 1 costs far more than a restore's plan: each map is built
// once, and an input's changes to its rows are undone afterwards.
Grids& gridsFor(bool klp4) {
    static std::array<Grids, 2> grids = [] {
        std::array<Grids, 2> g;
        for (const bool on : {false, true}) {
            const std::vector<GroupDef> main = mainGroupsFor(on);
            g[on].data1 = gridRows(main, GroupKind::Main, data1Unit);
            g[on].virtuals = gridRows(virtualGroups, GroupKind::Virtual, virtualUnit);
        }
        return g;
    }();
    return grids[klp4];
}

const QLocale& localeOf(unsigned choice) {
    static const std::array<QLocale, 4> locales = {QLocale::c(),
                                                   QLocale(QLocale::German, QLocale::Germany),
                                                   QLocale(QLocale::English, QLocale::UnitedStates),
                                                   QLocale(QLocale::French, QLocale::France)};
    return locales[choice & 3];
}

// The input's changes to a grid row, and what the row held before them.
class RowChanges {
public:
    ~RowChanges() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) *it->first = it->second;
    }
    void change(SnapshotRow& row, GroupKind grid, int unit, uint32_t value, uint8_t result) {
        saved_.emplace_back(&row, row);
        const RowState state{row.address, row.rowState().flags,
                             row.wide() ? static_cast<int32_t>(value)
                                        : static_cast<int32_t>(static_cast<int16_t>(value))};
        const int readResult = result == 1 ? -1 : result == 2 ? kNotRead : 0;
        Snapshot one;
        appendGridRows(one, grid, unit, std::span(&state, 1), std::span(&row.name, 1),
                       std::span(&readResult, 1), std::span(&readAtMs, 1));
        row = std::move(one.rows.front());
    }

private:
    std::vector<std::pair<SnapshotRow*, SnapshotRow>> saved_;
};

const SnapshotRow* savedRow(const Snapshot& file, GroupKind grid, uint16_t address) {
    for (const SnapshotRow& r : file.rows)
        if (r.grid == grid && r.address == address) return &r;
    return nullptr;
}

void checkPlan(const RestorePlan& plan, std::span<const SnapshotRow> now, GroupKind grid,
               const Snapshot& file, const QLocale& locale) {
    std::size_t writable = 0;
    for (const SnapshotRow& row : now) writable += row.writable;
    require(plan.writes.size() + plan.skipped.size() + plan.alreadySame == writable,
            "every writable row is written, skipped or already the same");
    std::vector<bool> seen(now.size(), false);
    for (const RestoreSkip& s : plan.skipped) {
        require(s.row < now.size() && now[s.row].writable && !seen[s.row] &&
                    s.address == now[s.row].address && !s.reason.isEmpty(),
                "a skipped row is a writable row, once, with a reason");
        seen[s.row] = true;
    }
    for (const RestoreWrite& w : plan.writes) {
        require(w.grid == grid && w.row < now.size() && !seen[w.row], "a write is for one row");
        seen[w.row] = true;
        const SnapshotRow& row = now[w.row];
        require(row.writable && row.read() && w.address == row.address && w.name == row.name,
                "only a writable row that was read now is written");
        const SnapshotRow* saved = savedRow(file, grid, row.address);
        require(saved && saved->read() && saved->type == row.type && saved->name == row.name,
                "a write restores a row the file saved with the same name and type");
        require(!row.sameValue(saved->value), "a row already holding the value is not written");

        // The row's entry rule, given the file's text: the value typed, and its write.
        const ParseResult typed = ParseRowValue(saved->text, row.rowState(), locale);
        require(typed.status == ParseStatus::Ok, "the file's text gives a value by the entry rule");
        RowState written = row.rowState();
        written.value = typed.value;
        const RegisterWrite expected = writeForRow(written);
        const RegisterWrite& got = w.write;
        require(got.startRegister == expected.startRegister && got.quantity == expected.quantity &&
                    std::equal(got.data.begin(), got.data.begin() + got.byteCount(),
                               expected.data.begin()),
                "the write is the one typing the file's text makes");

        // And the registers it carries are those the file saved.
        require(got.startRegister == row.address && got.quantity == (saved->wide() ? 2 : 1),
                "the write covers the row's registers");
        const auto savedValue = static_cast<uint32_t>(saved->value);
        require(getBe16(&got.data[0]) == static_cast<uint16_t>(savedValue) &&
                    (got.quantity == 1 || getBe16(&got.data[2]) == savedValue >> 16),
                "the write carries exactly the saved registers");
        require(w.fileText == formatValue(row.type, typed.value),
                "the confirmation shows the value written");

        // Writing an old value into the clock or an update command does something.
        const bool command = row.name.startsWith(QLatin1String("Update Control")) ||
                             (grid == GroupKind::Main && (row.address == 6 || row.address == 7));
        require(w.proposed == !command, "every write is ticked but a command's or the clock's");
    }
}

// The connected station's serial number: the first Data 1 row, registers 0 and 1.
void expectStationCheck(const StationCheck& check, const Snapshot& file,
                  std::span<const SnapshotRow> data1) {
    require(check.untickAll == (check.match != StationMatch::Same) &&
                check.askAgain == check.untickAll && check.warning.isEmpty() == !check.untickAll,
            "anything but the same station unticks every write and asks again");
    if (check.match != StationMatch::Same) return;
    const SnapshotRow* saved = savedRow(file, GroupKind::Main, 0);
    require(saved && saved->read() && saved->type == vtSerial && !data1.empty() &&
                data1[0].address == 0 && data1[0].read() && saved->value == data1[0].value,
            "the same station has the same serial number read on both sides");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    Grids& grids = gridsFor(flags & 1);
    const QLocale& locale = localeOf(flags >> 1);

    RowChanges changes;
    const unsigned count = in.byte() & 7;
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t where = in.be16();
        const bool virtuals = where & 0x8000;
        std::vector<SnapshotRow>& rows = virtuals ? grids.virtuals : grids.data1;
        const uint16_t high = in.be16();
        const uint32_t value = uint32_t(high) << 16 | in.be16();
        const uint8_t result = in.byte();
        if (rows.empty()) continue;
        changes.change(rows[(where & 0x7FFF) % rows.size()],
                       virtuals ? GroupKind::Virtual : GroupKind::Main,
                       virtuals ? virtualUnit : data1Unit, value, result);
    }

    const auto text = in.rest();
    const SnapshotReadResult read = readSnapshotCsv(
        QByteArrayView(reinterpret_cast<const char*>(text.data()), qsizetype(text.size())));
    if (!read.snapshot) {
        require(!read.error.isEmpty(), "a refused file says why");
        return 0;
    }
    const Snapshot& file = *read.snapshot;
    for (const auto& [rows, grid] : {std::pair{&grids.data1, GroupKind::Main},
                                     std::pair{&grids.virtuals, GroupKind::Virtual}}) {
        const RestorePlan plan = planRestore(*rows, grid, file, locale);
        checkPlan(plan, *rows, grid, file, locale);
    }
    expectStationCheck(checkStation(file.rows, grids.data1), file, grids.data1);
    return 0;
}
