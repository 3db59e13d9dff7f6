// The register map of the measuring module, an energy meter of another maker beside the station:
// every coil, discrete input and register it has, with the type, word order, scale and unit its
// value is read by. One table for the module, its tests and the guide's page
// (docs/guide/simulator.md), from which a register-map file for the module is written.
//
// Numbers wider than a register are stored in the order their `order` names: the letters are
// the number's bytes, A the most significant, in the order the registers carry them, each
// register high byte first. ABCD is big-endian, CDAB low word first (the module's own measured
// values), BADC the bytes swapped in each word, DCBA little-endian; ABCDEFGH, GHEFCDAB,
// BADCFEHG and HGFEDCBA the same for 64 bits. Texts carry two characters a register, the first
// in the high byte, padded with zero bytes.
#pragma once

#include "sim/wire.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace tarvolin::sim {

// The four tables of a Modbus device, by the functions that read them.
enum class ModuleTable : uint8_t {
    coils,            // 1 read, 5 and 15 write
    discreteInputs,   // 2 read
    holdingRegisters, // 3 read, 6 and 16 write, 23 both
    inputRegisters,   // 4 read
};

enum class PointType : uint8_t { bit, u16, u32, u64, f32, f64, text };

struct ModulePoint {
    ModuleTable table;
    uint16_t address;
    const char* name;
    PointType type;
    const char* order; // the byte order of a number (see above); "" for bits, u16 and texts
    double scale;      // the value is the number stored times this
    const char* unit;  // "" for none
    bool writable;
    // The value it holds from the start: the bit pattern of the number (a float's bits), 0 or 1
    // for a bit. Measured and derived values are set as the module runs.
    uint64_t initial = 0;
    const char* text = nullptr; // a text's content from the start
    uint16_t textRegisters = 0;
};

// The unit the module answers at unless the simulator is told otherwise.
constexpr uint8_t kModuleUnit = 30;

// Addresses the module's own logic uses.
enum ModuleCoil : uint16_t {
    coilRelay1 = 0, // relay outputs 1 to 4: 0 to 3
    coilAlarmEnable1 = 16, // alarm enables 1 to 4: 16 to 19
};
enum ModuleDiscreteInput : uint16_t {
    inputAlarm1 = 0, // alarm inputs 1 to 4: 0 to 3
    inputAlarmActive = 4,
    inputPowerAboveSetpoint = 5,
};
enum ModuleHolding : uint16_t {
    holdingCtRatio = 0,
    holdingDemandInterval = 1,
    holdingPowerSetpoint = 2,
    holdingName = 4,
    holdingTestValues = 100, // the fixed test values, 100 to 139
};
enum ModuleInputRegister : uint16_t {
    inputVoltageL1 = 0, // L2 at 2, L3 at 4
    inputCurrentL1 = 6, // L2 at 8, L3 at 10
    inputActivePower = 12,
    inputPowerFactor = 14,
    inputFrequency = 16,
    inputFrequencyCenti = 18,
    inputEnergyImport = 32,
    inputOperatingSeconds = 36,
};

// Writable settings and the range a write must keep, else exception 3.
constexpr uint16_t kMinCtRatio = 1;
constexpr uint16_t kMaxCtRatio = 10000;
constexpr uint16_t kMinDemandInterval = 1;
constexpr uint16_t kMaxDemandInterval = 60;

// Every point of the module, table by table, in address order.
std::span<const ModulePoint> modulePoints();

// Coils and discrete inputs take one address each; registers as many as the type needs.
uint16_t pointSize(const ModulePoint& point);

// The register bytes of a number whose bytes are `bigEndian` (most significant first), laid out
// in `order` (as many letters as bytes), and the number they hold read back the same way.
Bytes layOut(std::span<const uint8_t> bigEndian, std::string_view order);
Bytes bigEndianOf(std::span<const uint8_t> registerBytes, std::string_view order);

// The bytes of a number, most significant first.
Bytes bigEndianBytes(uint64_t value, std::size_t bytes);
uint64_t numberOf(std::span<const uint8_t> bigEndian);

// The bit patterns of floating-point numbers, as IEEE 754 stores them.
uint32_t floatBits(float value);
float floatOf(uint32_t bits);
uint64_t doubleBits(double value);
double doubleOf(uint64_t bits);

} // namespace tarvolin::sim
