// The value types of a workbench row: what its registers (or its bit) hold, and their names.
//
//   bit                  a coil or a discrete input: 0 or 1
//   u16, i16, hex        one register: unsigned, signed (two's complement), shown as 0x%04X
//   u32, i32, f32        two registers in an order (register_order.h); f32 is IEEE 754 single
//   u64, i64, f64        four registers in an order; f64 is IEEE 754 double
//   string N             N registers (1 to 123) of ASCII text, the high byte of each register
//                        first; a text shorter than the row ends at the first NUL byte
//   bits F-L, bits F     bits F to L (0 the least significant, up to 15) of one register, as an
//                        unsigned number
#pragma once

#include "workbench/register_table.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>

namespace tarvolin {

enum class ValueKind : uint8_t { bit, u16, i16, hex, u32, i32, f32, u64, i64, f64, string, bitField };

struct ValueKindInfo {
    ValueKind kind;
    const char* name;
    uint8_t registers; // 0: the type says (a string's length)
    bool integer;      // a whole number, read and typed exactly
    bool isSigned;
    bool floating;
    bool scalable; // a number that scale and offset apply to
};

std::span<const ValueKindInfo> valueKinds();
const ValueKindInfo& kindInfo(ValueKind kind);

// A string longer than one write request can hold could never be written whole.
inline constexpr int kMaxStringRegisters = maxWriteRegisters;

struct DeviceValueType {
    ValueKind kind = ValueKind::u16;
    uint8_t length = 0;   // string: registers, 1 to kMaxStringRegisters
    uint8_t firstBit = 0; // bit field: 0 to 15, firstBit <= lastBit
    uint8_t lastBit = 0;
    bool operator==(const DeviceValueType&) const = default;
};

// Registers the value occupies; 1 for a bit (one coil or discrete input).
int registerCount(const DeviceValueType& type);
// 32-bit and 64-bit values lie in an order; one register and texts have none.
bool hasOrder(const DeviceValueType& type);
// How many bits the value has: 1 for a bit, a bit field's width, 16 for each register.
int valueBits(const DeviceValueType& type);

// "f32", "string 10", "bits 4-7", "bits 3".
QString typeName(const DeviceValueType& type);

struct TypeNameResult {
    std::optional<DeviceValueType> type;
    QString error;
};
TypeNameResult typeFromName(QStringView text);

// Coils and discrete inputs hold bits only; bit fields and every other type need registers.
bool allowedInTable(ValueKind kind, RegisterTable table);

} // namespace tarvolin
