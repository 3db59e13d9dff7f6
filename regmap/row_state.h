// The state of one grid row and the register value type codes it carries.
#pragma once

#include <cstdint>

namespace tarvolin {

// Register value type codes as the field table stores them; a grid row keeps them in the low
// four bits of its flags.
enum ValueType : uint8_t {
    vtUnsigned = 0,
    vtSigned = 1,
    vtHex = 2,
    vtSerial = 3,
    vtCenti = 4,
    vtDate = 5,
    vtTime = 6,
    vtCounter = 7,
    vtMilli = 8,
    vtSplit12_4 = 9,
    vtSplit4_1_11 = 10,
    vtStamp = 11,
    vtVersion = 12,
};

inline constexpr uint8_t RS_TYPE_MASK = 0x0F;
inline constexpr uint8_t RS_WIDE = 0x10;        // the value spans this register and the next
inline constexpr uint8_t RS_WRITABLE = 0x20;    // the value may be edited and written
inline constexpr uint8_t RS_GROUP_START = 0x40; // first row a group yields

struct RowState {
    uint16_t address = 0;
    uint8_t flags = 0;
    // One-register rows use the low 16 bits; a wide row keeps the register at `address` in the
    // low half and the next register in the high half.
    int32_t value = 0;
};

// Serial numbers and counters are 32-bit values held in two consecutive registers.
constexpr bool isWideType(unsigned typeCode) {
    const unsigned code = typeCode & RS_TYPE_MASK;
    return code == vtSerial || code == vtCounter;
}

constexpr ValueType rowType(const RowState& row) {
    return static_cast<ValueType>(row.flags & RS_TYPE_MASK);
}
constexpr bool isWide(const RowState& row) {
    return (row.flags & RS_WIDE) != 0;
}
constexpr bool isWritable(const RowState& row) {
    return (row.flags & RS_WRITABLE) != 0;
}
constexpr bool isGroupStart(const RowState& row) {
    return (row.flags & RS_GROUP_START) != 0;
}

// Last register a row occupies, kept in 16 bits like every register address.
constexpr uint16_t lastRegister(const RowState& row) {
    return static_cast<uint16_t>(row.address + (isWide(row) ? 1 : 0));
}

} // namespace tarvolin
