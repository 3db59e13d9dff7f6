/*
 * Holds the measuring module's points as one constant table and converts numbers between a value,
 * its bytes most significant first, and the order the registers carry them in. Going out,
 * floatBits or doubleBits gives a bit pattern, bigEndianBytes its bytes and layOut the register
 * bytes. Coming in, bigEndianOf, numberOf and floatOf or doubleOf undo those steps in reverse. The
 * functions share no changing state, so they can be called in any order.
 */
#include "sim/module_map.h"

#include <bit>

namespace tarvolin::sim {
namespace {

using T = ModuleTable;
using P = PointType;

// The bit patterns of the fixed test values.
constexpr uint64_t kOne = 0x3F800000;                 // 1.0f
// Sign bit 1, exponent field 0x400 for a factor of 2, fraction for 1.25: -(1.25 * 2) = -2.5.
constexpr uint64_t kMinusTwoAndAHalf = 0xC004000000000000; // -2.5
// No two bytes are equal, so a wrong order shows at once: GHEFCDAB puts 07 08 05 06 03 04 01 02 in
// the registers.
constexpr uint64_t kCounting = 0x0102030405060708;    // each byte its place

// Fields left off the end take ModulePoint's defaults, so a last 1 on a bit is its initial state.
// An address plus pointSize must not pass the table's next address: the f32 at 2 fills 2 and 3,
// the 8 registers of the name fill 4 to 11.
constexpr ModulePoint kPoints[] = {
    {T::coils, 0, "Relay output 1", P::bit, "", 1, "", true},
    {T::coils, 1, "Relay output 2", P::bit, "", 1, "", true},
    {T::coils, 2, "Relay output 3", P::bit, "", 1, "", true},
    {T::coils, 3, "Relay output 4", P::bit, "", 1, "", true},
    // 4 to 15: none.
    {T::coils, 16, "Alarm enable 1", P::bit, "", 1, "", true, 1},
    {T::coils, 17, "Alarm enable 2", P::bit, "", 1, "", true, 1},
    {T::coils, 18, "Alarm enable 3", P::bit, "", 1, "", true, 1},
    {T::coils, 19, "Alarm enable 4", P::bit, "", 1, "", true, 1},

    {T::discreteInputs, 0, "Alarm input 1", P::bit, "", 1, "", false},
    {T::discreteInputs, 1, "Alarm input 2", P::bit, "", 1, "", false, 1},
    {T::discreteInputs, 2, "Alarm input 3", P::bit, "", 1, "", false},
    {T::discreteInputs, 3, "Alarm input 4", P::bit, "", 1, "", false},
    {T::discreteInputs, 4, "Alarm active", P::bit, "", 1, "", false},
    {T::discreteInputs, 5, "Power above setpoint", P::bit, "", 1, "", false},

    {T::holdingRegisters, 0, "CT ratio", P::u16, "", 1, "A/A", true, 100},
    {T::holdingRegisters, 1, "Demand interval", P::u16, "", 1, "min", true, 15},
    {T::holdingRegisters, 2, "Power setpoint", P::f32, "CDAB", 1, "kW", true, 0x42200000}, // 40
    {T::holdingRegisters, 4, "Name", P::text, "", 1, "", true, 0, "Main feeder", 8},
    // 12 to 99: none.
    {T::holdingRegisters, 100, "Test 1.0 f32 ABCD", P::f32, "ABCD", 1, "", false, kOne},
    {T::holdingRegisters, 102, "Test 1.0 f32 CDAB", P::f32, "CDAB", 1, "", false, kOne},
    {T::holdingRegisters, 104, "Test 1.0 f32 BADC", P::f32, "BADC", 1, "", false, kOne},
    {T::holdingRegisters, 106, "Test 1.0 f32 DCBA", P::f32, "DCBA", 1, "", false, kOne},
    {T::holdingRegisters, 108, "Test -2.5 f64 ABCDEFGH", P::f64, "ABCDEFGH", 1, "", false,
     kMinusTwoAndAHalf},
    {T::holdingRegisters, 112, "Test -2.5 f64 GHEFCDAB", P::f64, "GHEFCDAB", 1, "", false,
     kMinusTwoAndAHalf},
    {T::holdingRegisters, 116, "Test -2.5 f64 BADCFEHG", P::f64, "BADCFEHG", 1, "", false,
     kMinusTwoAndAHalf},
    {T::holdingRegisters, 120, "Test -2.5 f64 HGFEDCBA", P::f64, "HGFEDCBA", 1, "", false,
     kMinusTwoAndAHalf},
    {T::holdingRegisters, 124, "Test u64 ABCDEFGH", P::u64, "ABCDEFGH", 1, "", false, kCounting},
    {T::holdingRegisters, 128, "Test u64 GHEFCDAB", P::u64, "GHEFCDAB", 1, "", false, kCounting},
    {T::holdingRegisters, 132, "Test u64 BADCFEHG", P::u64, "BADCFEHG", 1, "", false, kCounting},
    {T::holdingRegisters, 136, "Test u64 HGFEDCBA", P::u64, "HGFEDCBA", 1, "", false, kCounting},

    {T::inputRegisters, 0, "Voltage L1-N", P::f32, "CDAB", 1, "V", false},
    {T::inputRegisters, 2, "Voltage L2-N", P::f32, "CDAB", 1, "V", false},
    {T::inputRegisters, 4, "Voltage L3-N", P::f32, "CDAB", 1, "V", false},
    {T::inputRegisters, 6, "Current L1", P::f32, "CDAB", 1, "A", false},
    {T::inputRegisters, 8, "Current L2", P::f32, "CDAB", 1, "A", false},
    {T::inputRegisters, 10, "Current L3", P::f32, "CDAB", 1, "A", false},
    {T::inputRegisters, 12, "Active power", P::f32, "CDAB", 1, "kW", false},
    {T::inputRegisters, 14, "Power factor", P::f32, "CDAB", 1, "", false},
    {T::inputRegisters, 16, "Frequency", P::f32, "CDAB", 1, "Hz", false},
    {T::inputRegisters, 18, "Frequency", P::u16, "", 0.01, "Hz", false},
    // 19 to 31: none.
    {T::inputRegisters, 32, "Active energy import", P::u64, "GHEFCDAB", 1, "Wh", false},
    {T::inputRegisters, 36, "Operating time", P::u32, "CDAB", 1, "s", false},
};

} // namespace

std::span<const ModulePoint> modulePoints() {
    // The span refers to the constant array, which lives as long as the program, so a caller may
    // keep it.
    return kPoints;
}

uint16_t pointSize(const ModulePoint& point) {
    switch (point.type) {
    case P::bit:
    case P::u16:
        return 1;
    case P::u32:
    case P::f32:
        return 2;
    case P::u64:
    case P::f64:
        return 4;
    case P::text:
        return point.textRegisters;
    }
    // Reached only with a type outside the enumerators; the cases above return for each of those.
    return 1;
}

// The length of the result is that of `order`, so an empty order gives no bytes. 1.0f is 3F 80 00
// 00; with CDAB the letters pick bytes 2, 3, 0, 1, giving 00 00 3F 80.
Bytes layOut(std::span<const uint8_t> bigEndian, std::string_view order) {
    Bytes out(order.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) {
        // A letter before 'A' wraps to a huge index, so the one comparison below catches both ends
        // and the byte stays 0.
        const std::size_t from = static_cast<std::size_t>(order[i] - 'A');
        if (from < bigEndian.size()) out[i] = bigEndian[from];
    }
    return out;
}

// Here the letter names the place written, not the place read, which makes this the inverse of
// layOut: 00 00 3F 80 with CDAB gives 3F 80 00 00 again.
Bytes bigEndianOf(std::span<const uint8_t> registerBytes, std::string_view order) {
    Bytes out(order.size(), 0);
    // Input shorter than `order` leaves the bytes it lacks at 0; bytes beyond `order` are ignored.
    for (std::size_t i = 0; i < order.size() && i < registerBytes.size(); ++i) {
        const std::size_t to = static_cast<std::size_t>(order[i] - 'A');
        if (to < out.size()) out[to] = registerBytes[i];
    }
    return out;
}

// `bytes` may be at most 8, since shifting a 64-bit value by 64 or more is undefined. With fewer,
// the high bytes are dropped: 0x010203 in 2 bytes is 02 03.
Bytes bigEndianBytes(uint64_t value, std::size_t bytes) {
    Bytes out(bytes, 0);
    for (std::size_t i = 0; i < bytes; ++i)
        out[bytes - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

uint64_t numberOf(std::span<const uint8_t> bigEndian) {
    uint64_t value = 0;
    // Each step moves the earlier bytes up by one: 01 02 gives 1 * 256 + 2 = 258. Empty input
    // gives 0, and beyond 8 bytes only the last 8 count.
    for (const uint8_t b : bigEndian) value = value << 8 | b;
    return value;
}

uint32_t floatBits(float value) {
    return std::bit_cast<uint32_t>(value);
}
float floatOf(uint32_t bits) {
    return std::bit_cast<float>(bits);
}
uint64_t doubleBits(double value) {
    return std::bit_cast<uint64_t>(value);
}
double doubleOf(uint64_t bits) {
    return std::bit_cast<double>(bits);
}

} // namespace tarvolin::sim
