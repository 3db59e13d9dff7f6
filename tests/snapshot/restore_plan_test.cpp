/*
 * Checks how a saved snapshot is turned into a plan of register writes. planRestore gets the
 * present rows, the grid to restore, the file and a locale, and sorts what it finds into writes
 * and skips with a reason; rows that need nothing appear in neither. The table runs one present
 * row against one saved row at a time, so each outcome stands alone. A last test puts rows of both
 * grids in the file to show which one is picked.
 */
#include "snapshot/restore_plan.h"

#include "regmap/value_show.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

constexpr GroupKind Main = GroupKind::Main;

// A nonzero readResult stands for a failed read: value, text and readAt then keep their defaults
// and the value argument is ignored. The grid is also left at its default, which has to agree with
// the Main that the table's test plans for.
SnapshotRow row(uint16_t address, const char* name, uint8_t type, bool writable, int32_t value,
                int readResult = 0) {
    SnapshotRow r;
    r.address = address;
    r.name = QString::fromUtf8(name);
    r.type = type;
    r.writable = writable;
    r.readResult = readResult;
    if (readResult == 0) {
        r.value = value;
        r.text = formatValue(type, value);
        r.readAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    }
    return r;
}

// The file's row with a value text of its own (edited by hand, or a form the entry rule
// cannot read back).
SnapshotRow withText(SnapshotRow r, const char* text) {
    // The value stays as it was, so the row now has a text and registers that may disagree. That
    // disagreement is what the cases built with this helper are about.
    r.text = QString::fromUtf8(text);
    return r;
}

struct RestoreCase {
    const char* what;
    SnapshotRow now;
    SnapshotRow saved;
    // Expected: a write of these register bytes, or a skip whose reason holds `reason`, or
    // nothing at all (neither).
    std::vector<uint8_t> bytes;
    // Part of the expected message rather than all of it, so the wording around it can change. It
    // is looked at only when bytes is empty; nullptr together with empty bytes means neither a
    // write nor a skip.
    const char* reason;
    // Whether the write starts out ticked. It is compared for writes alone, so its value in the
    // other cases has no effect.
    bool proposed;
};

// Each register goes high byte first, and a two-register value puts its low register in front. So
// 300 is 0x012C and gives 01 2C, while the counter 70000 is 0x00011170 and gives 11 70 00 01.
// Negative values are two's complement in 16 bits: -1250 becomes 65536 - 1250 = 64286, which is FB
// 1E. The -5 case has a whole part of zero, which cannot hold the sign by itself; if the sign were
// lost on the way through the text, the bytes would be 00 05 instead of FF FB.
std::vector<RestoreCase> cases() {
    // Whether a row may be written is taken from the present row: the read-only case has writable
    // false now and true in the file, and still yields nothing. The edited texts all sit on a
    // saved value of 6. "70000" does not fit one register, "viel" is no number, and "7" is a valid
    // entry but contradicts the 6, so it is refused rather than either value being chosen.
    return {
        {"a unsigned setting",
         row(59, "Archive Delta Max", vtUnsigned, true, 5),
         row(59, "Archive Delta Max", vtUnsigned, true, 300),
         {0x01, 0x2C},
         nullptr,
         true},
        {"a serial number: two registers, low half first",
         row(200, "Seriennummer Fühler reg. 1", vtSerial, true, 0),
         row(200, "Seriennummer Fühler reg. 1", vtSerial, true, 0x12345678),
         {0x56, 0x78, 0x12, 0x34},
         nullptr,
         true},
        {"a counter",
         row(2306, "Zählwert 1 Zählermodul 1", vtCounter, true, 1),
         row(2306, "Zählwert 1 Zählermodul 1", vtCounter, true, 70000),
         {0x11, 0x70, 0x00, 0x01},
         nullptr,
         true},
        {"a negative alarm limit",
         row(208, "Alarm Low Fühler reg. 1", vtCenti, true, 0),
         row(208, "Alarm Low Fühler reg. 1", vtCenti, true, -1250),
         {0xFB, 0x1E},
         nullptr,
         true},
        {"a date",
         row(207, "Startdatum Fühler reg. 1", vtDate, true, 8445),
         row(207, "Startdatum Fühler reg. 1", vtDate, true, 8446),
         {0x20, 0xFE},
         nullptr,
         true},
        {"the clock: listed, not ticked",
         row(6, "Systemzeit Empfangsstation", vtTime, true, 100),
         row(6, "Systemzeit Empfangsstation", vtTime, true, 43199),
         {0xA8, 0xBF},
         nullptr,
         false},
        {"update control: listed, not ticked",
         row(70, "Update Control", vtUnsigned, true, 0),
         row(70, "Update Control", vtUnsigned, true, 1),
         {0x00, 0x01},
         nullptr,
         false},
        {"the same value: nothing",
         row(59, "Archive Delta Max", vtUnsigned, true, 5),
         row(59, "Archive Delta Max", vtUnsigned, true, 5),
         {},
         nullptr,
         true},
        {"read-only: nothing",
         row(5, "Fehlerstatus Empfangsstation", vtUnsigned, false, 0),
         row(5, "Fehlerstatus Empfangsstation", vtUnsigned, true, 1),
         {},
         nullptr,
         true},
        {"not read now",
         row(59, "Archive Delta Max", vtUnsigned, true, 0, -1),
         row(59, "Archive Delta Max", vtUnsigned, true, 7),
         {},
         "could not be read now",
         true},
        {"not read then",
         row(59, "Archive Delta Max", vtUnsigned, true, 5),
         row(59, "Archive Delta Max", vtUnsigned, true, 0, -1),
         {},
         "not read when",
         true},
        {"another name at the address",
         row(59, "Archive Delta Max", vtUnsigned, true, 5),
         row(59, "Archive Delta", vtUnsigned, true, 6),
         {},
         "the file has \"Archive Delta\"",
         true},
        {"another type at the address",
         row(59, "Archive Delta Max", vtUnsigned, true, 5),
         row(59, "Archive Delta Max", vtSigned, true, 6),
         {},
         "(signed)",
         true},
        {"a value under one below zero",
         row(208, "Alarm Low Fühler reg. 1", vtCenti, true, 0),
         row(208, "Alarm Low Fühler reg. 1", vtCenti, true, -5),
         {0xFF, 0xFB},
         nullptr,
         true},
        {"a date text that is none",
         row(207, "Startdatum Fühler reg. 1", vtDate, true, 8445),
         withText(row(207, "Startdatum Fühler reg. 1", vtDate, true, 0), "00.00.2000"),
         {},
         "not a valid date",
         true},
        {"a text edited out of range",
         row(59, "Archive Delta Max", vtUnsigned, true, 5),
         withText(row(59, "Archive Delta Max", vtUnsigned, true, 6), "70000"),
         {},
         "out of range",
         true},
        {"a text that is no number",
         row(59, "Archive Delta Max", vtUnsigned, true, 5),
         withText(row(59, "Archive Delta Max", vtUnsigned, true, 6), "viel"),
         {},
         "gives no value",
         true},
        {"a text edited without its registers",
         row(59, "Archive Delta Max", vtUnsigned, true, 5),
         withText(row(59, "Archive Delta Max", vtUnsigned, true, 6), "7"),
         {},
         "would store 7, not the saved registers",
         true},
    };
}

TEST(RestorePlan, AWriteIsWhatTypingTheSavedTextWouldWriteAndNothingElse) {
    for (const RestoreCase& c : cases()) {
        Snapshot file;
        file.rows = {c.saved};
        const std::vector<SnapshotRow> now = {c.now};
        // The locale is passed in, so reading the saved texts does not depend on the settings of
        // the machine running the test.
        const RestorePlan plan = planRestore(now, Main, file, QLocale::c());
        if (!c.bytes.empty()) {
            // The assertion on the size has to come before the access to writes[0], since EXPECT
            // would carry on with an empty vector.
            ASSERT_EQ(plan.writes.size(), 1u) << c.what;
            EXPECT_TRUE(plan.skipped.empty()) << c.what;
            const RestoreWrite& w = plan.writes[0];
            EXPECT_EQ(w.write.startRegister, c.now.address) << c.what;
            // The quantity counts registers of two bytes each, so the four bytes of the serial
            // number give 2.
            EXPECT_EQ(w.write.quantity, c.bytes.size() / 2) << c.what;
            // Only the first byteCount() bytes of the data buffer belong to the write, so the
            // comparison stops there.
            EXPECT_EQ(std::vector<uint8_t>(w.write.data.begin(),
                                           w.write.data.begin() + w.write.byteCount()),
                      c.bytes)
                << c.what;
            EXPECT_EQ(w.nowText, c.now.text) << c.what;
            EXPECT_EQ(w.fileText, c.saved.text) << c.what;
            EXPECT_EQ(w.proposed, c.proposed) << c.what;
        } else if (c.reason) {
            EXPECT_TRUE(plan.writes.empty()) << c.what;
            ASSERT_EQ(plan.skipped.size(), 1u) << c.what;
            EXPECT_TRUE(plan.skipped[0].reason.contains(QString::fromUtf8(c.reason)))
                << c.what << ": " << plan.skipped[0].reason.toStdString();
        } else {
            EXPECT_TRUE(plan.writes.empty()) << c.what;
            EXPECT_TRUE(plan.skipped.empty()) << c.what;
        }
    }
}

// The file holds the same address and name in both grids, with the Main row in front. That row's 0
// equals the present value, so picking it would plan no write at all; the single write with text
// "1" shows that the Virtual row was used. The units 2 and 5 differ on purpose and must not
// prevent the match.
TEST(RestorePlan, TheVirtualGridTakesTheFilesVirtualRowsFromAnyUnit) {
    SnapshotRow saved = row(3018, "Digitalausgang Universalmodul ", vtUnsigned, true, 1);
    saved.grid = GroupKind::Virtual;
    saved.unit = 2;
    SnapshotRow mainRow = saved;
    mainRow.grid = Main;
    mainRow.value = 0;
    // The text has to follow the value, because a text that contradicts the saved registers is
    // refused.
    mainRow.text = QStringLiteral("0");
    SnapshotRow now = row(3018, "Digitalausgang Universalmodul ", vtUnsigned, true, 0);
    now.grid = GroupKind::Virtual;
    now.unit = 5;
    Snapshot file;
    file.rows = {mainRow, saved};
    const std::vector<SnapshotRow> rows = {now};
    const RestorePlan plan = planRestore(rows, GroupKind::Virtual, file, QLocale::c());
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].fileText, QStringLiteral("1"));
    EXPECT_EQ(plan.writes[0].grid, GroupKind::Virtual);
}

} // namespace
} // namespace tarvolin
