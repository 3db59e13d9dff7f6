/*
 * Expands the group and field tables into flat register rows and checks the result: row counts,
 * names, addresses, flags and the order of addresses. The main map is expanded with klp4 off and
 * on, since that switch changes two repeat counts and so shifts the later rows; the virtual map
 * has one form. The last tests turn to patching the repeat counts and to small hand-made tables
 * that reach past the field table or the 16-bit address range.
 */
#include "regmap/tables.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvolin {
namespace {

// The group list is gone once this returns, so the rows have to stay usable without it; MainRows
// asks for their names afterwards.
std::vector<MapRow> data1Rows(bool klp4) {
    const std::vector<GroupDef> groups = mainGroupsFor(klp4);
    return expandGroups(groups, GroupKind::Main);
}

std::vector<MapRow> virtualMapRows() {
    return expandGroups(virtualGroups, GroupKind::Virtual);
}

// klp4 adds 1000 rows: 50 more repeats of a 16-row group make 800, and 100 repeats of a 2-row
// group make 200.
TEST(Tables, RowCounts) {
    EXPECT_EQ(data1Rows(false).size(), 3127u);
    EXPECT_EQ(data1Rows(true).size(), 4127u);
    EXPECT_EQ(virtualMapRows().size(), 39u);
}

TEST(Tables, NamesAreLatin1AndFitTheirWidth) {
    // A character outside Latin-1 would not survive the way there and back. The length must stay
    // strictly below kNameCapacity, so a name that fills it exactly fails.
    auto check = [](const char* utf8) {
        const QString name = tableName(utf8);
        const QByteArray latin1 = tableNameLatin1(utf8);
        EXPECT_EQ(QString::fromLatin1(latin1), name) << utf8;
        EXPECT_LT(std::size_t(latin1.size()), kNameCapacity) << utf8;
    };
    for (const FieldDef& f : fieldTable) check(f.name);
    for (const GroupDef& g : mainGroups) check(g.name);
    for (const GroupDef& g : virtualGroups) check(g.name);
    EXPECT_EQ(tableNameLatin1(fieldTable[7].name).size(), 38); // the longest name
    // The u umlaut must come out as the single byte FC, not as its two UTF-8 bytes.
    EXPECT_EQ(tableNameLatin1(fieldTable[65].name), QByteArray("RMX FIFO F\xFCllstand"));
}

struct RowCase {
    bool klp4;
    std::size_t row; // grid row, counted from 1
    uint16_t address;
    uint8_t flags;
    const char* name;
};

// Samples sit mostly at the edges of groups, where a wrong count or stride shows first. The same
// last register, 20997, is row 3127 with klp4 off and row 4127 with it on.
const RowCase kRowCases[] = {
    {false, 1, 0, vtSerial | RS_WIDE | RS_GROUP_START, "Seriennummer Empfangsstation"},
    {false, 6, 6, vtTime | RS_WRITABLE, "Systemzeit Empfangsstation"},
    {false, 7, 7, vtDate | RS_WRITABLE, "Aktuelles Datum"},
    {false, 10, 10, vtSerial | RS_WIDE | RS_GROUP_START, "Seriennummer Repeater 1"},
    {false, 24, 26, vtSerial | RS_WIDE, "Seriennummer Repeater 3"},
    {false, 58, 65, vtUnsigned, "Direkt empfangene F\u00fchlerSNR Repeater 7"},
    {false, 59, 70, vtUnsigned | RS_WRITABLE | RS_GROUP_START, "Update Control"},
    {false, 140, 200, vtSerial | RS_WIDE | RS_WRITABLE | RS_GROUP_START,
     "Seriennummer F\u00fchler reg. 1"},
    {false, 1599, 3028, vtCenti, "Messwert 1  Universalmodul 2"},
    {false, 2376, 7000, vtSerial | RS_WIDE | RS_WRITABLE | RS_GROUP_START, "Sensor ID1"},
    {false, 2427, 7115, vtUnsigned | RS_WRITABLE, "Update Control4"},
    {false, 2428, 20000, vtUnsigned | RS_GROUP_START, "Probe ID1"},
    {false, 3127, 20997, vtUnsigned, "Measurement Flags100"},
    {true, 3175, 4999, vtStamp, "Letztes Archivdatum Universalmodul 100"},
    {true, 3228, 10000, vtSerial | RS_WIDE | RS_GROUP_START, "Seriennummer Universalmodul 0"},
    {true, 3427, 10299, vtUnsigned | RS_WRITABLE, "MODBUS-Adresse Universalmodul 99"},
    {true, 4127, 20997, vtUnsigned, "Measurement Flags100"},
};

TEST(Tables, MainRows) {
    const std::vector<MapRow> off = data1Rows(false), on = data1Rows(true);
    for (const RowCase& c : kRowCases) {
        const std::vector<MapRow>& rows = c.klp4 ? on : off;
        ASSERT_LE(c.row, rows.size());
        // Case rows count from 1, the vector from 0; the assertion above keeps the index inside
        // it.
        const MapRow& r = rows[c.row - 1];
        EXPECT_EQ(r.address, c.address) << c.name;
        // The whole flag byte is compared, so a lost or extra RS_GROUP_START fails as well as a
        // wrong type.
        EXPECT_EQ(r.flags, c.flags) << c.name;
        EXPECT_EQ(r.name(), QString::fromUtf8(c.name));
    }
}

TEST(Tables, VirtualRowsAreUnnumbered) {
    const std::vector<MapRow> rows = virtualMapRows();
    ASSERT_EQ(rows.size(), 39u);
    // The name ends in a space because the virtual map leaves off the module number that follows
    // it in the main map.
    EXPECT_EQ(rows[9].name(), QString::fromUtf8("Z\u00e4hlwert 1 Universalmodul "));
    EXPECT_EQ(rows[9].flags, vtCounter | RS_WIDE | RS_WRITABLE);
    EXPECT_EQ(rows[9].address, 3010);
    EXPECT_EQ(rows[16].address, 3020);
    EXPECT_EQ(rows[16].flags, vtVersion | RS_GROUP_START);
    EXPECT_EQ(rows[18].name(), QString("Cmd-Code Anfrage "));
    EXPECT_EQ(rows[18].address, 5000);
    EXPECT_EQ(rows[38].address, 5026);
}

// Every row's register range lies after the previous one: polling depends on ascending,
// non-overlapping addresses.
TEST(Tables, AddressesAscendWithoutOverlap) {
    for (bool klp4 : {false, true}) {
        const std::vector<MapRow> rows = data1Rows(klp4);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            // A wide row also occupies the next register: one at address 26 ends at 27, so its
            // successor may start at 28 at the earliest. Gaps are allowed.
            const unsigned prevLast = rows[i - 1].address + ((rows[i - 1].flags & RS_WIDE) ? 1 : 0);
            ASSERT_GT(rows[i].address, prevLast) << "row " << i + 1 << " klp4 " << klp4;
        }
    }
}

TEST(Tables, Klp4PatchTouchesOnlyTheTwoRepeatCounts) {
    // The patch works in place, so it gets a copy and mainGroups stays as the reference for the
    // comparison below.
    std::vector<GroupDef> groups(std::begin(mainGroups), std::end(mainGroups));
    patchKlp4RepeatCounts(groups, true);
    EXPECT_EQ(groups[10].repeatCount, 100);
    EXPECT_EQ(groups[12].repeatCount, 100);
    // Switching off after on must bring back the table's own counts, 50 and 0, not merely leave an
    // unpatched list alone.
    patchKlp4RepeatCounts(groups, false);
    for (std::size_t i = 0; i < kMainGroupCount; ++i) {
        EXPECT_EQ(groups[i].repeatCount, mainGroups[i].repeatCount) << i;
        EXPECT_EQ(groups[i].baseAddress, mainGroups[i].baseAddress) << i;
    }
    EXPECT_EQ(groups[10].repeatCount, 50);
    EXPECT_EQ(groups[12].repeatCount, 0);
}

TEST(Tables, ExpansionGuardsForeignTables) {
    // Two of the four fields exist, so two repeats give four rows. rows[2] opens the second
    // repeat: stride 10 plus the field's own offset 5 gives address 15, and numbering from 0 gives
    // the suffix 1.
    const GroupDef outside[] = {{0, "x", 4, 0, 2, 141, 10}}; // fields 143 and 144 do not exist
    const std::vector<MapRow> rows = expandGroups(outside, GroupKind::Main);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].address, 15);
    EXPECT_EQ(rows[2].name(), QString("Number of Measurement1"));
    // The last argument caps the number of rows, cutting the expansion off at 50 of 3127.
    EXPECT_EQ(expandGroups(mainGroups, GroupKind::Main, fieldTable, 50).size(), 50u);
    const GroupDef wrap[] = {{65530, "w", 1, 0, 3, 136, 5}};
    const std::vector<MapRow> wrapped = expandGroups(wrap, GroupKind::Main);
    ASSERT_EQ(wrapped.size(), 3u);
    // The third repeat lies two strides of 5 above the base: 65540 less 65536 leaves 4.
    EXPECT_EQ(wrapped[2].address, 4); // 65530 + 10 kept as 16 bits
}

} // namespace
} // namespace tarvolin
