/*
 * Holds the register map as constant tables and turns group tables into the flat list of rows a
 * grid shows. A group points at a run of fieldTable rows through firstField and fieldCount, so row
 * positions in fieldTable are part of the data: inserting or moving a row shifts the fields of
 * groups that point at or behind it. mainGroupsFor copies the main groups and lets
 * patchKlp4RepeatCounts set the two counts that depend on the setting; expandGroups then walks
 * such a copy, or the virtual groups, record by record and field by field. The functions keep no
 * state between calls.
 */
#include "regmap/tables.h"

#include <algorithm>

namespace tarvolin {

// {baseAddress, name, fieldCount, firstIndex, repeatCount, firstField, stride}
// The groups stand in ascending address order and do not overlap: block polling relies on it.
const GroupDef mainGroups[kMainGroupCount] = {
    {0, "Receiver Monitoring", 9, 0, 1, 0, 0},      {10, "Repeater Monitoring", 7, 1, 7, 9, 8},
    {70, "Update Monitoring", 21, 0, 1, 46, 0},     {100, "Unbekannte Module", 6, 1, 10, 16, 10},
    {200, "Bekannte Module", 9, 1, 80, 22, 10},     {1000, "Sicherungsdaten", 4, 1, 7, 38, 5},
    {1500, "Unbekannter Repeater", 4, 1, 7, 42, 5}, {2000, "Digitale Module", 7, 1, 30, 31, 10},
    {2300, "Zähler-Module", 8, 1, 30, 67, 11},      {2700, "Analog-Module", 7, 1, 30, 75, 10},
    {3000, "Universal-Module", 16, 1, 50, 82, 20},  {7000, "Handheld Probe ", 13, 1, 4, 123, 30},
    {10000, "Modulverzeichnis", 2, 0, 0, 98, 3},    {20000, "Probe Data", 7, 1, 100, 136, 10},
};

// A virtual group yields its fields once: only baseAddress, fieldCount and firstField count.
const GroupDef virtualGroups[kVirtualGroupCount] = {
    {3000, "Universal-Module", 16, 0, 1, 82, 0},
    {3020, "Universal-Module-Ext", 2, 0, 1, 121, 0},
    {5000, "Kommunikationsblock", 21, 0, 1, 100, 0},
};

// {offset, name, type, writable}; rows 82-97 serve a main and a virtual group.
const FieldDef fieldTable[kFieldCount] = {
    /*   0 */ {0, "Seriennummer Empfangsstation", 3, 0},
    /*   1 */ {2, "Startdatum Empfangsstation", 5, 0},
    /*   2 */ {3, "Firmwareversion Empfangsstation", 12, 0},
    /*   3 */ {4, "Hardwareversion Empfangsstation", 12, 0},
    /*   4 */ {5, "Fehlerstatus Empfangsstation", 0, 0},
    /*   5 */ {6, "Systemzeit Empfangsstation", 6, 1},
    /*   6 */ {7, "Aktuelles Datum", 5, 1},
    /*   7 */ {8, "Anzahl empfangener Fühlerseriennummern", 0, 0},
    /*   8 */ {9, "Anzahl empfangener Repeater", 0, 0},
    /*   9 */ {0, "Seriennummer Repeater ", 3, 0},
    /*  10 */ {2, "Startdatum Repeater ", 5, 0},
    /*  11 */ {3, "Firmwareversion Repeater ", 12, 0},
    /*  12 */ {4, "Hardwareversion Repeater ", 12, 0},
    /*  13 */ {5, "Sendestärke Repeater ", 0, 0},
    /*  14 */ {6, "Fehlerstatus Repeater ", 0, 0},
    /*  15 */ {7, "Direkt empfangene FühlerSNR Repeater ", 0, 0},
    /*  16 */ {0, "Seriennummer Fühler unreg. ", 3, 0},
    /*  17 */ {2, "Signalqualität Fühler unreg. ", 0, 0},
    /*  18 */ {3, "Übertragungsqualität Fühler unreg. ", 0, 0},
    /*  19 */ {4, "Batteriezustand Fühler unreg. ", 0, 0},
    /*  20 */ {5, "Messzeit Fühler unreg. ", 6, 0},
    /*  21 */ {6, "Messwert Fühler unreg. ", 4, 0},
    /*  22 */ {0, "Seriennummer Fühler reg. ", 3, 1},
    /*  23 */ {2, "Signalqualität Fühler reg. ", 0, 0},
    /*  24 */ {3, "Übertragungsqualität Fühler reg. ", 0, 0},
    /*  25 */ {4, "Batteriezustand Fühler reg. ", 0, 0},
    /*  26 */ {5, "Messzeit Fühler reg. ", 6, 0},
    /*  27 */ {6, "Messwert Fühler reg. ", 4, 0},
    /*  28 */ {7, "Startdatum Fühler reg. ", 5, 1},
    /*  29 */ {8, "Alarm Low Fühler reg. ", 4, 1},
    /*  30 */ {9, "Alarm High Fühler reg. ", 4, 1},
    /*  31 */ {0, "Seriennummer Fühler dig. ", 3, 1},
    /*  32 */ {2, "Signalqualität Fühler dig. ", 0, 0},
    /*  33 */ {3, "Übertragungsqualität Fühler dig. ", 0, 0},
    /*  34 */ {4, "Batteriezustand Fühler dig. ", 0, 0},
    /*  35 */ {5, "Messzeit Fühler dig. ", 6, 0},
    /*  36 */ {6, "Messwert Fühler dig. ", 0, 0},
    /*  37 */ {8, "Startdatum Fühler dig. ", 5, 1},
    /*  38 */ {0, "Seriennummer Repeater ", 3, 1},
    /*  39 */ {2, "Systemnummer Repeater ", 0, 1},
    /*  40 */ {3, "Route Repeater ", 0, 1},
    /*  41 */ {4, "Startdatum Repeater ", 5, 1},
    /*  42 */ {0, "Seriennummer unbekannter Repeater ", 3, 0},
    /*  43 */ {2, "Systemnummer unbekannter Repeater ", 0, 0},
    /*  44 */ {3, "Startdatum unbekannter Repeater ", 5, 0},
    /*  45 */ {4, "Fehlercode unbekannter Repeater ", 0, 0},
    /*  46 */ {0, "Update Control", 0, 1},
    /*  47 */ {1, "Update Status", 12, 0},
    /*  48 */ {2, "Update Repeater 1", 0, 1},
    /*  49 */ {3, "Update Repeater 2", 0, 1},
    /*  50 */ {4, "Update Repeater 3", 0, 1},
    /*  51 */ {5, "Update Repeater 4", 0, 1},
    /*  52 */ {6, "Update Repeater 5", 0, 1},
    /*  53 */ {7, "Update Repeater 6", 0, 1},
    /*  54 */ {8, "Update Repeater 7", 0, 1},
    /*  55 */ {9, "Backup Control", 9, 1},
    /*  56 */ {10, "Archive Autoread", 9, 1},
    /*  57 */ {11, "Module Autoconfig", 0, 1},
    /*  58 */ {12, "Power Control", 10, 1},
    /*  59 */ {13, "Archive Delta Max", 0, 1},
    /*  60 */ {14, "Relais Control", 0, 1},
    /*  61 */ {15, "Version KLP2 Firmwaredatei", 12, 0},
    /*  62 */ {16, "Version ZNV2 Firmwaredatei", 12, 0},
    /*  63 */ {17, "Version RMX Firmwaredatei", 12, 0},
    /*  64 */ {18, "Version RMX Profildatei", 12, 0},
    /*  65 */ {19, "RMX FIFO Füllstand", 0, 0},
    /*  66 */ {20, "RMX FIFO verlorene Pakete", 0, 1},
    /*  67 */ {0, "Seriennummer Zählermodul ", 3, 1},
    /*  68 */ {2, "Signalqualität Zählermodul ", 0, 0},
    /*  69 */ {3, "Übertragungsqualität Zählermodul ", 0, 0},
    /*  70 */ {4, "Batteriezustand Zählermodul ", 0, 0},
    /*  71 */ {5, "Messzeit Zählermodul ", 6, 0},
    /*  72 */ {6, "Zählwert 1 Zählermodul ", 7, 1},
    /*  73 */ {8, "Zählwert 2 Zählermodul ", 7, 1},
    /*  74 */ {10, "Startdatum Zählermodul ", 5, 1},
    /*  75 */ {0, "Seriennummer Fühler analog ", 3, 1},
    /*  76 */ {2, "Signalqualität Fühler analog ", 0, 0},
    /*  77 */ {3, "Übertragungsqualität Fühler analog ", 0, 0},
    /*  78 */ {4, "Batteriezustand Fühler analog ", 0, 0},
    /*  79 */ {5, "Messzeit Fühler analog ", 6, 0},
    /*  80 */ {6, "Messwert Fühler analog ", 8, 0},
    /*  81 */ {7, "Startdatum Fühler analog ", 5, 1},
    /*  82 */ {0, "Seriennummer Universalmodul ", 3, 1},
    /*  83 */ {2, "Startdatum Universalmodul ", 5, 1},
    /*  84 */ {3, "Modultyp Universalmodul ", 2, 1},
    /*  85 */ {4, "Signalqualität Universalmodul ", 0, 0},
    /*  86 */ {5, "Übertragungsqualität Universalmodul ", 0, 0},
    /*  87 */ {6, "Batteriezustand Universalmodul ", 0, 0},
    /*  88 */ {7, "Messzeit Universalmodul ", 6, 0},
    /*  89 */ {8, "Messwert 1  Universalmodul ", 4, 0},
    /*  90 */ {9, "Messwert 2  Universalmodul ", 4, 0},
    /*  91 */ {10, "Zählwert 1 Universalmodul ", 7, 1},
    /*  92 */ {12, "Zählwert 2 Universalmodul ", 7, 1},
    /*  93 */ {14, "Digitalwerte Universalmodul ", 0, 0},
    /*  94 */ {15, "Intervallwert 1 Universalmodul ", 0, 0},
    /*  95 */ {16, "Intervallwert 2 Universalmodul ", 0, 0},
    /*  96 */ {18, "Digitalausgang Universalmodul ", 0, 1},
    /*  97 */ {19, "Letztes Archivdatum Universalmodul ", 11, 0},
    /*  98 */ {0, "Seriennummer Universalmodul ", 3, 0},
    /*  99 */ {2, "MODBUS-Adresse Universalmodul ", 0, 1},
    /* 100 */ {0, "Cmd-Code Anfrage ", 0, 1},
    /* 101 */ {1, "Parameter 1 Anfrage (wp)", 1, 1},
    /* 102 */ {2, "Parameter 2 Anfrage (bp)", 0, 1},
    /* 103 */ {3, "Handshake Anfrage ", 2, 1},
    /* 104 */ {10, "Handshake Anwort ", 2, 1},
    /* 105 */ {11, "Registeranzahl Anwort ", 0, 0},
    /* 106 */ {12, "Cmd-Code Anwort ", 0, 0},
    /* 107 */ {13, "Parameter 1 Anwort ", 1, 0},
    /* 108 */ {14, "Parameter 2 Anwort ", 0, 0},
    /* 109 */ {15, "Parameter 3 Anwort ", 1, 0},
    /* 110 */ {16, "Parameter 4 Anwort ", 1, 0},
    /* 111 */ {17, "Parameter 5 Anwort ", 1, 0},
    /* 112 */ {18, "Parameter 6 Anwort ", 1, 0},
    /* 113 */ {19, "Parameter 7 Anwort ", 1, 0},
    /* 114 */ {20, "Parameter 8 Anwort ", 1, 0},
    /* 115 */ {21, "Parameter 9 Anwort ", 1, 0},
    /* 116 */ {22, "Parameter 10 Anwort ", 1, 0},
    /* 117 */ {23, "Parameter 11 Anwort ", 1, 0},
    /* 118 */ {24, "Parameter 12 Anwort ", 1, 0},
    /* 119 */ {25, "Parameter 13 Anwort ", 1, 0},
    /* 120 */ {26, "Parameter 14 Anwort ", 1, 0},
    /* 121 */ {0, "Firmwareversion Universalmodul ", 12, 0},
    /* 122 */ {1, "Update Control", 0, 1},
    /* 123 */ {0, "Sensor ID", 3, 1},
    /* 124 */ {2, "RSSI", 0, 0},
    /* 125 */ {3, "Transmission Quality", 0, 0},
    /* 126 */ {4, "Battery Status", 0, 0},
    /* 127 */ {5, "Time of last Measurement", 6, 0},
    /* 128 */ {6, "Value of last Measurement", 4, 0},
    /* 129 */ {7, "Start Date", 5, 1},
    /* 130 */ {8, "Date of last Measurement", 5, 0},
    /* 131 */ {9, "Profile ID of last Measurement", 0, 0},
    /* 132 */ {10, "Number of Measurement", 7, 0},
    /* 133 */ {12, "Measurement Flags", 0, 0},
    /* 134 */ {17, "Update Status", 0, 0},
    /* 135 */ {25, "Update Control", 0, 1},
    /* 136 */ {0, "Probe ID", 0, 0},
    /* 137 */ {1, "Date of last Measurement", 5, 0},
    /* 138 */ {2, "Time of last Measurement", 6, 0},
    /* 139 */ {3, "Value of last Measurement", 4, 0},
    /* 140 */ {4, "Profile ID", 0, 1},
    /* 141 */ {5, "Number of Measurement", 7, 0},
    /* 142 */ {7, "Measurement Flags", 0, 0},
};

// Both counts are written for either setting, so a table patched for one can be switched to the
// other by a second call. With KLP4 on, the universal modules take 100 records of 20 registers,
// 3000 to 4999, still below the next main group at 7000; the module directory takes 100 records of
// 3, 10000 to 10299.
void patchKlp4RepeatCounts(std::span<GroupDef> groups, bool klp4) {
    // The higher of the two indexes is 12, so a table needs at least 13 entries; without this test
    // a shorter one would be written past its end.
    if (groups.size() <= std::max(kUniversalModuleGroup, kModuleDirectoryGroup)) return;
    const Klp4RepeatCounts counts = klp4 ? kKlp4On : kKlp4Off;
    // The group is found by its position, not by address or name: inserting a group ahead of it in
    // mainGroups means changing the index constants as well.
    groups[kUniversalModuleGroup].repeatCount = counts.universalModules;
    // With the setting off this count is 0, and expandGroups then makes no rows for the directory.
    groups[kModuleDirectoryGroup].repeatCount = counts.moduleDirectory;
}

// Works on a copy because mainGroups is constant; the caller owns the result and may change it.
// The name pointers still refer to the table's literals, which last as long as the program.
std::vector<GroupDef> mainGroupsFor(bool klp4) {
    std::vector<GroupDef> groups(std::begin(mainGroups), std::end(mainGroups));
    patchKlp4RepeatCounts(groups, klp4);
    return groups;
}

// Rows come out by group, then record, then field. "Repeater Monitoring", for example, has 7
// fields and 7 records and gives 49 rows, from "Seriennummer Repeater 1" at address 10 to "Direkt
// empfangene FühlerSNR Repeater 7" at 10 + 6 * 8 + 7 = 65. An empty table or a maxRows of 0 gives
// an empty list.
std::vector<MapRow> expandGroups(std::span<const GroupDef> groups, GroupKind kind,
                                 std::span<const FieldDef> fields, std::size_t maxRows) {
    std::vector<MapRow> rows;
    std::size_t total = 0;
    // Counting first lets the list be allocated once: the built-in main groups come to 3127 rows
    // with KLP4 off and 4127 with it on.
    for (const GroupDef& group : groups)
        total += std::size_t{group.fieldCount} * (kind == GroupKind::Main ? group.repeatCount : 1);
    // maxRows defaults to the largest std::size_t, which could not be reserved, so the smaller
    // number is taken. The total is an upper bound, as field rows outside `fields` add nothing.
    rows.reserve(std::min(total, maxRows));
    for (const GroupDef& group : groups) {
        const bool main = kind == GroupKind::Main;
        // A virtual group gives one record even if its repeatCount is 0; a main group with 0 gives
        // none.
        const long records = main ? group.repeatCount : 1;
        // A single record needs no number to tell it apart, so the firstIndex of such a group has
        // no effect.
        const bool numbered = main && group.repeatCount > 1;
        // Set anew for each group and cleared by its first row, so later records of the same group
        // do not carry the mark.
        bool groupStart = true;
        for (long j = 0; j < records; ++j) {
            for (std::size_t k = 0; k < group.fieldCount; ++k) {
                const std::size_t fieldIndex = std::size_t{group.firstField} + k;
                // fieldIndex only grows within a record, so once it is outside the table the
                // remaining fields are too.
                if (fieldIndex >= fields.size()) break;
                // Tested before the row is built, so the list never exceeds maxRows; it may end in
                // the middle of a record.
                if (rows.size() >= maxRows) return rows;
                const FieldDef& field = fields[fieldIndex];
                // The last record of "Bekannte Module" has j = 79: its field at offset 9 lies at
                // 200 + 9 + 10 * 79 = 999, just below the next group at 1000.
                const long address =
                    long{group.baseAddress} + field.offset + (main ? group.stride * j : 0);
                MapRow row;
                // The built-in main groups reach 20000 + 7 + 10 * 99 = 20997 at most, so nothing
                // is cut off here.
                row.address = static_cast<uint16_t>(address);
                // Type code and flags share one byte. The mask keeps the code out of the flag
                // bits, and formatValue masks the flags away again, so it can take this byte as it
                // is.
                row.flags = static_cast<uint8_t>(field.type & RS_TYPE_MASK);
                if (isWideType(field.type)) row.flags |= RS_WIDE;
                if (field.writable > 0) row.flags |= RS_WRITABLE;
                if (groupStart) row.flags |= RS_GROUP_START;
                groupStart = false;
                // Only the pointer is kept, so the names in `fields` must outlive the rows; those
                // of fieldTable are literals and do.
                row.fieldName = field.name;
                // Otherwise the number stays `unnumbered` and name() adds nothing. A firstIndex of
                // 1 makes the record at j = 0 number 1.
                if (numbered) row.number = static_cast<int32_t>(group.firstIndex + j);
                rows.push_back(row);
            }
        }
    }
    return rows;
}

} // namespace tarvolin
