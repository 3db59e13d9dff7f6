/*
 * Checks the report that compares two snapshot files with each other. Each case builds both
 * snapshots from rows in memory, passes them to compareSnapshotFiles under the names a.csv and
 * b.csv, and compares the log lines, the count of differing rows and the state text. The first
 * file leads: its grids decide which parts are reported, and the second is what "the file" means
 * in the summary lines.
 */
#include "snapshot/file_compare.h"

#include "regmap/value_show.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

constexpr GroupKind Main = GroupKind::Main;
constexpr GroupKind Virtual = GroupKind::Virtual;

// The text is formatted from the value, so the two agree as in a row that was read. The fixed read
// time keeps the rows independent of the clock.
SnapshotRow row(GroupKind grid, uint16_t address, const char* name, int32_t value) {
    SnapshotRow r;
    r.grid = grid;
    r.address = address;
    r.name = QString::fromUtf8(name);
    r.type = vtUnsigned;
    r.readResult = 0;
    r.value = value;
    r.text = formatValue(r.type, value);
    r.readAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return r;
}

Snapshot snapshot(std::vector<SnapshotRow> rows) {
    Snapshot s;
    s.rows = std::move(rows);
    return s;
}

TEST(FileCompare, TheFirstFileIsReportedGridByGridAgainstTheSecond) {
    const SnapshotRow mainSame = row(Main, 3, "Archive Delta Min", 1);
    const SnapshotRow virtualSame = row(Virtual, 1, "Kanal 1", 7);
    struct Case {
        const char* what;
        Snapshot first;
        Snapshot second;
        // The complete log in order: the header, then for each reported grid its summary followed
        // by its detail lines. A row found in a.csv alone, such as 60 "Nur hier", is just counted
        // as not in the file, while one found in b.csv alone, such as 12000, also gets an
        // Unmatched line.
        QStringList lines;
        // The sum over the grids of rows whose values differ. The first case has one in each grid,
        // hence 2; in the last case the Virtual row absent from b.csv is not counted, so it stays
        // 1.
        std::size_t differing;
        const char* state;
    };
    const Case cases[] = {
        {"a differing row in each grid, a row only in either file",
         snapshot({mainSame, row(Main, 59, "Archive Delta Max", 5), row(Main, 60, "Nur hier", 1),
                   row(Virtual, 2, "Kanal 2", 8)}),
         snapshot({mainSame, row(Main, 59, "Archive Delta Max", 300),
                   row(Main, 12000, "Neues Register", 1), row(Virtual, 2, "Kanal 2", 9)}),
         {"Compare a.csv with b.csv",
          "Compare Data 1: 1 same, 1 differ, 0 not read, 1 not in the file, 1 of the file "
          "unmatched",
          "Differs 59 Archive Delta Max: a.csv 5, b.csv 300",
          "Unmatched in b.csv 12000 Neues Register",
          "Compare Virtual: 0 same, 1 differ, 0 not read, 0 not in the file, 0 of the file "
          "unmatched",
          "Differs 2 Kanal 2: a.csv 8, b.csv 9"},
         2,
         "2 rows differ between a.csv and b.csv (debug log)"},
        {"the first file has no Virtual part: that grid is not reported",
         snapshot({mainSame}),
         snapshot({mainSame, virtualSame}),
         {"Compare a.csv with b.csv",
          "Compare Data 1: 1 same, 0 differ, 0 not read, 0 not in the file, 0 of the file "
          "unmatched"},
         0,
         "0 rows differ between a.csv and b.csv (debug log)"},
        {"the second file has no Virtual part: the first's Virtual rows are not in it",
         snapshot({mainSame, virtualSame}),
         snapshot({row(Main, 3, "Archive Delta Min", 2)}),
         {"Compare a.csv with b.csv",
          "Compare Data 1: 0 same, 1 differ, 0 not read, 0 not in the file, 0 of the file "
          "unmatched",
          "Differs 3 Archive Delta Min: a.csv 1, b.csv 2",
          "Compare Virtual: 0 same, 0 differ, 0 not read, 1 not in the file, 0 of the file "
          "unmatched"},
         1,
         "1 rows differ between a.csv and b.csv (debug log)"},
    };
    for (const Case& c : cases) {
        const SnapshotFilesComparison result = compareSnapshotFiles(
            c.first, c.second, QStringLiteral("a.csv"), QStringLiteral("b.csv"));
        EXPECT_EQ(result.lines, c.lines) << c.what;
        EXPECT_EQ(result.differing, c.differing) << c.what;
        EXPECT_EQ(result.stateText(), QString::fromUtf8(c.state)) << c.what;
    }
}

} // namespace
} // namespace tarvolin
