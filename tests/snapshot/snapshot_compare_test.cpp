/*
 * Checks the comparison of the rows as they are now with those of a snapshot file, one grid at a
 * time. compareSnapshots gives each present row a kind and collects the file's rows that found no
 * partner; otherValues and reportLines then derive the marks and the log from that result. Further
 * tests cover how many bits of a value count and how the file is named in the texts.
 */
#include "snapshot/snapshot_compare.h"

#include "regmap/value_show.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

SnapshotRow row(GroupKind grid, uint16_t address, const char* name, uint8_t type, int32_t value,
                int readResult = 0) {
    SnapshotRow r;
    r.grid = grid;
    r.address = address;
    r.name = QString::fromUtf8(name);
    r.type = type;
    r.readResult = readResult;
    // A row that failed to read keeps the default value and text, so the value passed for it plays
    // no part.
    if (readResult == 0) {
        r.value = value;
        r.text = formatValue(type, value);
        r.readAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    }
    return r;
}

constexpr GroupKind Main = GroupKind::Main;
constexpr GroupKind Virtual = GroupKind::Virtual;

// Rows pair up by grid, address and name together. Address 9 has another name in the file, which
// makes the present row Unmatched and lists the file's row as well. The repeater that moved from
// 10 to 11 is not followed: it is missing at 10 and left over at 11.
TEST(SnapshotCompare, EachRowIsSameDiffersUnreadOrUnmatchedAndTheFilesOddRowsAreListed) {
    const std::vector<SnapshotRow> now = {
        row(Main, 0, "Seriennummer Empfangsstation", vtSerial, 0x30000001),
        row(Main, 2, "Startdatum Empfangsstation", vtDate, 8445),
        row(Main, 5, "Fehlerstatus Empfangsstation", vtUnsigned, 0, -1),
        row(Main, 8, "Anzahl empfangener Fühlerseriennummern", vtUnsigned, 12),
        row(Main, 9, "Anzahl empfangener Repeater", vtUnsigned, 3),
        row(Main, 10, "Seriennummer Repeater 1", vtSerial, 0x00000005),
        row(Main, 70, "Update Control", vtUnsigned, 0),
    };
    Snapshot file;
    file.rows = {
        row(Main, 0, "Seriennummer Empfangsstation", vtSerial, 0x30000001),
        row(Main, 2, "Startdatum Empfangsstation", vtDate, 8446),
        row(Main, 5, "Fehlerstatus Empfangsstation", vtUnsigned, 4),
        row(Main, 8, "Anzahl empfangener Fühlerseriennummern", vtUnsigned, 0, -6),
        row(Main, 9, "Anzahl der Repeater", vtUnsigned, 3),             // another firmware's name
        row(Main, 11, "Seriennummer Repeater 1", vtSerial, 0x00000005), // moved
        row(Virtual, 70, "Update Control", vtUnsigned, 1), // the other grid: not compared
        row(Main, 12000, "Neues Register", vtUnsigned, 1),
    };
    const SnapshotComparison c = compareSnapshots(now, Main, file);
    const RowComparison expected[] = {
        RowComparison::Same,          RowComparison::Differs,   RowComparison::UnreadNow,
        RowComparison::UnreadInFile,  RowComparison::Unmatched, RowComparison::MissingInFile,
        RowComparison::MissingInFile,
    };
    // The sizes must agree first, as the loop uses the same index for both.
    ASSERT_EQ(c.rows.size(), std::size(expected));
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(c.rows[i].kind, expected[i]) << i;
    EXPECT_EQ(c.rows[1].fileText, QStringLiteral("30.07.2016"));

    const std::vector<QString> marks = c.otherValues();
    // One entry for each present row, filled only where the values differ. Row 5 stays empty
    // although the file has a 4, since there is no present value to set against it.
    EXPECT_EQ(marks, (std::vector<QString>{"", "30.07.2016", "", "", "", "", ""}));

    ASSERT_EQ(c.unmatchedInFile.size(), 3u);
    EXPECT_EQ(c.unmatchedInFile[0].address, 9);
    EXPECT_EQ(c.unmatchedInFile[1].address, 11);
    EXPECT_EQ(c.unmatchedInFile[2].address, 12000);

    const QStringList report = c.reportLines(now);
    // The 2 not read are one row unread now and one unread in the file. The renamed row 9 is in
    // none of the first four counts, which add up to 6 of the 7 rows; it shows up among the file's
    // 3 unmatched.
    EXPECT_EQ(report.value(0), QStringLiteral("Compare Data 1: 1 same, 1 differ, 2 not read, 2 "
                                              "not in the file, 3 of the file unmatched"));
    EXPECT_EQ(report.value(1), QStringLiteral("Differs 2 Startdatum Empfangsstation: now "
                                              "29.07.2016, file 30.07.2016"));
    // The summary, one Differs line and three lines for the unmatched rows of the file.
    EXPECT_EQ(report.size(), 5);
}

// The one-register row has -1, or 0xFFFFFFFF, against 0x0000FFFF: the low 16 bits agree, so it is
// the same. The counter's values differ only above bit 15, so cutting it to 16 bits as well would
// hide a real difference.
TEST(SnapshotCompare, AOneRegisterRowComparesItsSixteenBitsAWideRowAllThirtyTwo) {
    // A poll keeps a one-register value sign-extended; a file may give it either way.
    const std::vector<SnapshotRow> now = {
        row(Main, 70, "Update Control", vtUnsigned, -1),
        row(Main, 2306, "Zählwert 1 Zählermodul 1", vtCounter, 0x0001FFFF)};
    Snapshot file;
    file.rows = {row(Main, 70, "Update Control", vtUnsigned, 0xFFFF),
                 row(Main, 2306, "Zählwert 1 Zählermodul 1", vtCounter, 0x0000FFFF)};
    const SnapshotComparison c = compareSnapshots(now, Main, file);
    EXPECT_EQ(c.rows[0].kind, RowComparison::Same);
    EXPECT_EQ(c.rows[1].kind, RowComparison::Differs);
}

// Both functions put in the text they are given, so the choice between path and bare name lies
// with the caller.
TEST(SnapshotCompare, TheLogNamesTheFileByItsPathTheStateLineByItsName) {
    EXPECT_EQ(compareWithFileHeader(QStringLiteral("/srv/stations/Nord 1.csv")),
              QStringLiteral("Compare with /srv/stations/Nord 1.csv"));
    EXPECT_EQ(compareWithFileState(4, QStringLiteral("Nord 1.csv")),
              QStringLiteral("4 rows differ from Nord 1.csv"));
}

} // namespace
} // namespace tarvolin
