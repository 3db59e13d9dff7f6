// The station's register map as compiled into the program: a field table describing the
// registers of one record, and two group tables placing slices of it at base addresses.
#pragma once

#include "regmap/row_state.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace tarvolin {

// Names are kept as UTF-8 literals so the source stays readable; on the device they are
// Latin-1 and never longer than 39 characters. Use tableName/tableNameLatin1 to get them.
struct GroupDef {
    uint16_t baseAddress; // register address of the group's first record
    const char* name;     // documents the group, never shown
    uint16_t fieldCount;  // consecutive field-table rows that make up one record
    uint16_t firstIndex;  // number appended to the names of the first record
    uint16_t repeatCount; // records in the group (0 gives no rows)
    uint16_t firstField;  // field-table row of the record's first field
    uint16_t stride;      // register distance from one record to the next
};

struct FieldDef {
    uint16_t offset;   // register offset within the record
    const char* name;  // grid row name; a trailing blank keeps the record number apart
    uint16_t type;     // ValueType code; a grid row keeps its low four bits
    uint16_t writable; // above zero: editable in the grid
};

// The station's identity registers, Data 1 registers 0 to 4: serial number, start date,
// firmware and hardware version. A scan probes a station with them; a service report names it
// by them.
inline constexpr uint16_t kIdentityFirstRegister = 0;
inline constexpr uint16_t kIdentityRegisters = 5;

inline constexpr std::size_t kMainGroupCount = 14;
inline constexpr std::size_t kVirtualGroupCount = 3;
inline constexpr std::size_t kFieldCount = 143;
inline constexpr std::size_t kNameCapacity = 40; // Latin-1 characters including the terminator

// The repeat counts are those of KLP4 off; mainGroupsFor() gives the table for either setting.
extern const GroupDef mainGroups[kMainGroupCount];
extern const GroupDef virtualGroups[kVirtualGroupCount];
extern const FieldDef fieldTable[kFieldCount];

inline QString tableName(const char* utf8) {
    return QString::fromUtf8(utf8);
}
inline QByteArray tableNameLatin1(const char* utf8) {
    return tableName(utf8).toLatin1();
}

// Main groups whose repeat counts follow the KLP4 setting, and their counts.
inline constexpr std::size_t kUniversalModuleGroup = 10;
inline constexpr std::size_t kModuleDirectoryGroup = 12;
struct Klp4RepeatCounts {
    uint16_t universalModules;
    uint16_t moduleDirectory;
};
inline constexpr Klp4RepeatCounts kKlp4Off{50, 0};
inline constexpr Klp4RepeatCounts kKlp4On{100, 100};

// Sets the two repeat counts of a copy of the main-group table for the KLP4 setting. A table shorter than the main table is left alone.
void patchKlp4RepeatCounts(std::span<GroupDef> groups, bool klp4);

// The built-in main groups with the repeat counts of the given KLP4 setting, as a copy.
std::vector<GroupDef> mainGroupsFor(bool klp4);

// One row a group table yields: register address, RowState flags (type code, RS_WIDE,
// RS_WRITABLE, RS_GROUP_START) and the parts of the name shown in the grid. The name is put
// together only when it is asked for: a grid of 4000 rows shows a few dozen at a time.
struct MapRow {
    static constexpr int32_t unnumbered = -1;

    uint16_t address = 0;
    uint8_t flags = 0;
    const char* fieldName = "";  // the field table's name
    int32_t number = unnumbered; // appended to the field name when the group repeats

    QString name() const {
        QString text = tableName(fieldName);
        if (number != unnumbered) text += QString::number(number);
        return text;
    }
};

enum class GroupKind {
    Main,    // records repeated with a stride, names numbered when a group repeats
    Virtual, // each group yields its fields once, names as they stand
};

// Expands a group table into rows in grid order. Addresses are computed in full integers and
// kept as 16 bits. Field rows outside `fields` are skipped; expansion stops after `maxRows`.
std::vector<MapRow> expandGroups(std::span<const GroupDef> groups, GroupKind kind,
                                 std::span<const FieldDef> fields = fieldTable,
                                 std::size_t maxRows = std::numeric_limits<std::size_t>::max());

} // namespace tarvolin
