/*
 * Checks the CSV form of a snapshot in both directions: the text writeSnapshotCsv() produces, and
 * what readSnapshotCsv() accepts or refuses. wholeMap() fills a snapshot from the register tables,
 * which is written, read back and compared field by field by expectSameRows(). The exact text is
 * pinned separately with three hand-made rows. badCases() supplies contents that must be refused,
 * together with the line number and a part of the message to expect, and the last test reads a
 * file changed in ways that must do no harm.
 */
#include "snapshot/snapshot_csv.h"

#include "regmap/tables.h"
#include "regmap/value_show.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvolin {
namespace {

const qint64 kT0 = 1'797'000'000'000; // 2026-12-11 14:40 UTC

// Both grids as the built-in tables give them, every row read with a value of its own except
// a few whose block failed.
Snapshot wholeMap() {
    Snapshot snapshot;
    for (GroupKind grid : {GroupKind::Main, GroupKind::Virtual}) {
        const std::vector<GroupDef> groups =
            grid == GroupKind::Main
                ? mainGroupsFor(false)
                : std::vector<GroupDef>(std::begin(virtualGroups), std::end(virtualGroups));
        const std::vector<MapRow> map = expandGroups(groups, grid);
        std::vector<RowState> rows;
        std::vector<QString> names;
        std::vector<int> results;
        std::vector<qint64> times;
        for (std::size_t i = 0; i < map.size(); ++i) {
            // The multiplier is odd, so the low 32 bits differ for every index, and the low 16
            // bits do too while a grid has fewer than 65536 rows. Rows that change places
            // therefore fail the comparison. Row 1, for example, gets the bits 0x9E3779B1.
            RowState r{map[i].address, map[i].flags, int32_t(i * 2654435761u)};
            // A row that is not wide has one register in the file, so its value is cut to the 16
            // bits that can come back: row 1 keeps 0x79B1, which is 31153. An uncut value would
            // differ after reading even if the CSV code were right.
            if (!isWide(r)) r.value = int16_t(r.value);
            rows.push_back(r);
            names.push_back(map[i].name());
            // Rows 5, 102, 199 and so on fail. With the row counts asserted below, that gives 33
            // failed rows in the main grid and a single one in the virtual grid.
            results.push_back(i % 97 == 5 ? -1 : 0);
            // Times lie one millisecond apart, so a file that kept whole seconds only would not
            // compare equal.
            times.push_back(kT0 + qint64(i));
        }
        // The two grids get different unit numbers, so a reader that ignored the unit column would
        // be noticed.
        appendGridRows(snapshot, grid, grid == GroupKind::Main ? 1 : 7, rows, names, results,
                       times);
    }
    return snapshot;
}

void expectSameRows(const Snapshot& a, const Snapshot& b) {
    // The loop indexes both vectors by the size of the first, so unequal sizes have to end it
    // here. ASSERT_EQ leaves only this helper; the calling test runs on, already marked as failed.
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        const SnapshotRow& x = a.rows[i];
        const SnapshotRow& y = b.rows[i];
        EXPECT_EQ(x.grid, y.grid) << i;
        EXPECT_EQ(x.unit, y.unit) << i;
        EXPECT_EQ(x.address, y.address) << i;
        EXPECT_EQ(x.name, y.name) << i;
        EXPECT_EQ(x.type, y.type) << i;
        EXPECT_EQ(x.writable, y.writable) << i;
        EXPECT_EQ(x.readResult, y.readResult) << i;
        EXPECT_EQ(x.value, y.value) << i;
        EXPECT_EQ(x.text, y.text) << i;
        EXPECT_EQ(x.readAt, y.readAt) << i;
    }
}

TEST(SnapshotCsv, BothGridsComeBackAsWrittenWithTheirNamesBlanksAndFailedRows) {
    const Snapshot saved = wholeMap();
    // Fixed counts keep the round trip from passing on an empty or shortened map.
    ASSERT_EQ(saved.count(GroupKind::Main), 3127u);
    ASSERT_EQ(saved.count(GroupKind::Virtual), 39u);
    const SnapshotReadResult back = readSnapshotCsv(writeSnapshotCsv(saved));
    // The snapshot is optional and is dereferenced on the next line, so a refused file must stop
    // the test here and show the reader's message.
    ASSERT_TRUE(back.snapshot) << back.message().toStdString();
    expectSameRows(saved, *back.snapshot);
}

TEST(SnapshotCsv, TheFileIsOneHeaderLineThenOneLinePerRowInThePromisedColumns) {
    Snapshot s;
    SnapshotRow serial;
    serial.address = 26;
    serial.name = QStringLiteral("Seriennummer Repeater 3");
    serial.type = vtSerial;
    serial.readResult = 0;
    // A serial number holds the digit before the point in its top 4 bits and the nine digits after
    // it in the low 28. This one is 0x3001E240, shown as 3.000123456; the file lists the low
    // register first, so it reads 0xE240 0x3001.
    serial.value = int32_t(3u << 28 | 123456u);
    serial.text = formatValue(vtSerial, serial.value);
    serial.readAt = QDateTime::fromMSecsSinceEpoch(kT0 + 5, Qt::UTC);
    SnapshotRow failed;
    failed.address = 6;
    failed.name = QStringLiteral("Systemzeit Empfangsstation");
    failed.type = vtTime;
    failed.writable = true;
    // A failed row still gets its line: value, registers and time stay empty, and the result code
    // goes into the status column.
    failed.readResult = -1;
    SnapshotRow virtualRow;
    virtualRow.grid = GroupKind::Virtual;
    virtualRow.unit = 3;
    virtualRow.address = 5000;
    // The blank at the end belongs to the name and is the reason for the quotes in the expected
    // line. No read result is set on this row, which must come out as "not read".
    virtualRow.name = QStringLiteral("Cmd-Code Anfrage ");
    virtualRow.writable = true;
    s.rows = {serial, failed, virtualRow};
    EXPECT_EQ(QString::fromUtf8(writeSnapshotCsv(s)),
              QStringLiteral("map,unit,address,name,type,value,registers,time,writable,status\n"
                             "Data 1,1,26,Seriennummer Repeater 3,serial,3.000123456,0xE240 0x3001,"
                             "2026-12-11T14:40:00.005Z,0,ok\n"
                             "Data 1,1,6,Systemzeit Empfangsstation,time,,,,1,error -1\n"
                             "Virtual,3,5000,\"Cmd-Code Anfrage \",unsigned,,,,1,not read\n"));
}

constexpr const char* kHeader = "map,unit,address,name,type,value,registers,time,writable,status\n";
// A row that is valid in every field. The cases below cut it short, repeat it or restate it with a
// field changed, so that the refusal has one cause.
constexpr const char* kGoodRow = "Data 1,1,70,Update Control,unsigned,1,0x0001,"
                                 "2026-12-11T14:40:00.000Z,1,ok\n";

struct BadCase {
    const char* what;
    QByteArray contents;
    int line;          // where the error is reported, 0 for the whole file
    const char* error; // a part of the message
};

QByteArray rowFile(const char* row) {
    return QByteArray(kHeader) + row;
}

std::vector<BadCase> badCases() {
    std::vector<BadCase> cases = {
        {"empty", "", 0, "empty"},
        {"blank lines only", "\n\r\n  \n", 0, "empty"},
        {"header only", kHeader, 0, "no rows"},
        {"another program's CSV", "Date,Time,Value\n1,2,3\n", 1, "not a Tarvolin snapshot"},
        {"a header in another order",
         "unit,map,address,name,type,value,registers,time,writable,status\n", 1,
         "not a Tarvolin snapshot"},
        {"Latin-1 instead of UTF-8",
         rowFile("Data 1,1,2300,Z\xe4hler,unsigned,1,0x0001,2026-12-11T14:40:00Z,0,ok\n"), 0,
         "not UTF-8"},
        {"NUL bytes", QByteArray(kHeader) + QByteArray("Data 1,1,0\0,x", 12), 0, "NUL"},
        {"truncated in the middle of a row", QByteArray(kHeader) + QByteArray(kGoodRow).left(30), 2,
         "fields instead of 10"},
        {"truncated inside quotes", rowFile("Data 1,1,9,\"Anzahl empfangener"), 2, "not closed"},
        {"an unquoted comma in a name",
         rowFile("Data 1,1,9,Anzahl, empfangener,unsigned,1,0x0001,2026-12-11T14:40:00Z,0,ok\n"), 2,
         "11 fields instead of 10"},
        {"text after a closing quote",
         rowFile("Data 1,1,9,\"Anzahl\"x,unsigned,1,0x0001,2026-12-11T14:40:00Z,0,ok\n"), 2,
         "after a closing quote"},
        {"unknown map",
         rowFile("Data 2,1,70,Update Control,unsigned,1,0x0001,2026-12-11T14:40:00Z,1,ok\n"), 2,
         "unknown map"},
        {"unit 0",
         rowFile("Data 1,0,70,Update Control,unsigned,1,0x0001,2026-12-11T14:40:00Z,1,ok\n"), 2,
         "unit \"0\""},
        {"unit 248",
         rowFile("Data 1,248,70,Update Control,unsigned,1,0x0001,2026-12-11T14:40:00Z,1,ok\n"), 2,
         "unit \"248\""},
        {"address 65536",
         rowFile("Data 1,1,65536,Update Control,unsigned,1,0x0001,2026-12-11T14:40:00Z,1,ok\n"), 2,
         "address \"65536\""},
        {"negative address",
         rowFile("Data 1,1,-1,Update Control,unsigned,1,0x0001,2026-12-11T14:40:00Z,1,ok\n"), 2,
         "address \"-1\""},
        {"address twice", QByteArray(kHeader) + kGoodRow + kGoodRow, 3, "address 70 given twice"},
        {"a type by number instead of name",
         rowFile("Data 1,1,70,Update Control,0,1,0x0001,2026-12-11T14:40:00Z,1,ok\n"), 2,
         "unknown type \"0\""},
        {"a wrong type name",
         rowFile("Data 1,1,70,Update Control,float,1,0x0001,2026-12-11T14:40:00Z,1,ok\n"), 2,
         "unknown type \"float\""},
        {"writable yes",
         rowFile("Data 1,1,70,Update Control,unsigned,1,0x0001,2026-12-11T14:40:00Z,yes,ok\n"), 2,
         "writable \"yes\""},
        {"registers in decimal",
         rowFile("Data 1,1,70,Update Control,unsigned,1,1,2026-12-11T14:40:00Z,1,ok\n"), 2,
         "not a hexadecimal"},
        {"a register of 17 bits",
         rowFile("Data 1,1,70,Update Control,unsigned,1,0x10000,2026-12-11T14:40:00Z,1,ok\n"), 2,
         "not a hexadecimal"},
        {"a serial number with one register",
         rowFile("Data 1,1,0,Seriennummer Empfangsstation,serial,0.000000001,0x0001,"
                 "2026-12-11T14:40:00Z,0,ok\n"),
         2, "1 registers instead of 2"},
        {"a one-register value with two",
         rowFile("Data 1,1,70,Update Control,unsigned,1,0x0001 0x0000,2026-12-11T14:40:00Z,1,"
                 "ok\n"),
         2, "2 registers instead of 1"},
        {"no time for a row read", rowFile("Data 1,1,70,Update Control,unsigned,1,0x0001,,1,ok\n"),
         2, "time \"\""},
        {"a time that is none",
         rowFile("Data 1,1,70,Update Control,unsigned,1,0x0001,yesterday,1,ok\n"), 2,
         "time \"yesterday\""},
        {"a value for a row not read",
         rowFile("Data 1,1,70,Update Control,unsigned,1,,,1,error -1\n"), 2, "was not read"},
        {"an unknown status",
         rowFile("Data 1,1,70,Update Control,unsigned,1,0x0001,2026-12-11T14:40:00Z,1,fine\n"), 2,
         "unknown status \"fine\""},
        {"error 0 as status", rowFile("Data 1,1,70,Update Control,unsigned,,,,1,error 0\n"), 2,
         "unknown status"},
    };
    // A million lines: refused by its size before any line is looked at.
    QByteArray million(kHeader);
    million.reserve(qsizetype(1'000'000) * qsizetype(sizeof kGoodRow));
    for (int i = 0; i < 1'000'000; ++i) million += kGoodRow;
    cases.push_back({"a million lines", million, 0, "larger than 8 MiB"});
    // Just under the size limit but with more rows than any map.
    QByteArray many(kHeader);
    // For these indexes the address works out to i itself, so no address is repeated and the row
    // count is the only thing to refuse. A row takes at most 40 bytes, about 800 kB in all, which
    // stays below the size limit.
    for (int i = 0; i < 20001; ++i)
        many += QByteArray("Data 1,1,") + QByteArray::number(i % 65536 + (i / 65536)) +
                ",x,unsigned,,,,0,not read\n";
    cases.push_back({"more rows than any map", many, 20002, "more than 20000 rows"});
    return cases;
}

TEST(SnapshotCsv, BadFilesAreRefusedWithTheLineAndTheReason) {
    for (const BadCase& c : badCases()) {
        const SnapshotReadResult r = readSnapshotCsv(c.contents);
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the case's
        // name in the output tells which one it was.
        EXPECT_FALSE(r.snapshot) << c.what;
        EXPECT_EQ(r.line, c.line) << c.what << ": " << r.message().toStdString();
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.error)))
            << c.what << ": " << r.message().toStdString();
    }
}

TEST(SnapshotCsv, WhatSpreadsheetsDoToAFileIsAccepted) {
    // A byte order mark, CRLF line ends, blank lines and lower-case hex digits.
    const QByteArray edited = "\xEF\xBB\xBF" + QByteArray(kHeader).replace("\n", "\r\n") +
                              "\r\nData 1,1,0,Seriennummer Empfangsstation,serial,3.000000001,"
                              "0x0001 0x3000,2026-12-11T14:40:00Z,0,ok\r\n\r\n";
    const SnapshotReadResult r = readSnapshotCsv(edited);
    ASSERT_TRUE(r.snapshot) << r.message().toStdString();
    // One row means that the blank lines before and after it were skipped and not taken for rows.
    ASSERT_EQ(r.snapshot->rows.size(), 1u);
    // The second register is the high half: 0x3000 shifted up by 16 bits, joined with 0x0001.
    EXPECT_EQ(r.snapshot->rows[0].value, int32_t(0x30000001));
    // The file gives this time without milliseconds, which must read as zero milliseconds.
    EXPECT_EQ(r.snapshot->rows[0].readAt, QDateTime::fromMSecsSinceEpoch(kT0, Qt::UTC));
}

} // namespace
} // namespace tarvolin
