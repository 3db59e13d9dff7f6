#include "sim/measuring_module.h"

#include "comm/byte_order.h"
#include "sim/modbus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvolin::sim {
namespace {

constexpr std::size_t kTables = 4;

// The waves the measured values follow, in seconds of real time.
constexpr double kVoltageV = 230.0;
constexpr double kVoltageSwingV = 3.0;
constexpr double kVoltagePeriodS = 60.0;
constexpr double kSecondaryA = 0.45; // on the current transformer's secondary side
constexpr double kSecondarySwingA = 0.1;
constexpr double kCurrentPeriodS = 90.0;
constexpr double kPowerFactor = 0.95;
constexpr double kPowerFactorSwing = 0.02;
constexpr double kPowerFactorPeriodS = 120.0;
constexpr double kFrequencyHz = 50.0;
constexpr double kFrequencySwingHz = 0.03;
constexpr double kFrequencyPeriodS = 45.0;
// Alarm input 1 is a door contact that opens and closes.
constexpr int64_t kDoorMs = 10'000;
constexpr uint16_t kAlarms = 4;

double wave(double seconds, double periodS, double phase = 0) {
    return std::sin(2 * std::numbers::pi * (seconds / periodS + phase));
}

const ModulePoint* pointAt(ModuleTable table, uint16_t address) {
    for (const ModulePoint& p : modulePoints())
        if (p.table == table && p.address == address) return &p;
    return nullptr;
}

// The register bytes of a number point: its bytes most significant first, in its order.
Bytes registerBytesOf(const ModulePoint& point, uint64_t bits) {
    const std::size_t bytes = 2u * pointSize(point);
    const Bytes bigEndian = bigEndianBytes(bits, bytes);
    return *point.order ? layOut(bigEndian, point.order) : bigEndian;
}

bool isBits(ModuleTable table) {
    return table == ModuleTable::coils || table == ModuleTable::discreteInputs;
}

} // namespace

MeasuringModule::MeasuringModule(ModuleConfig config) : config_(config) {
    uint32_t ends[kTables] = {};
    for (const ModulePoint& p : modulePoints()) {
        uint32_t& end = ends[static_cast<std::size_t>(p.table)];
        end = std::max(end, uint32_t{p.address} + pointSize(p));
    }
    for (std::size_t t = 0; t < kTables; ++t) {
        tables_[t].values.assign(ends[t], 0);
        tables_[t].marks.assign(ends[t], 0);
    }
    for (const ModulePoint& p : modulePoints()) {
        Table& tb = table(p.table);
        for (uint32_t a = p.address; a < uint32_t{p.address} + pointSize(p); ++a)
            tb.marks[a] = static_cast<uint8_t>(kDefined | (p.writable ? kWritable : 0));
        if (p.type == PointType::text) {
            const std::string_view text(p.text ? p.text : "");
            for (uint16_t r = 0; r < p.textRegisters; ++r) {
                const auto at = [&](std::size_t i) -> uint16_t {
                    return i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
                };
                set(p.table, static_cast<uint16_t>(p.address + r),
                    static_cast<uint16_t>(at(2u * r) << 8 | at(2u * r + 1)));
            }
        } else {
            setNumber(p.table, p.address, p.initial);
        }
    }
    realMs_ = config_.startMs;
    measure();
}

UnitIdentity MeasuringModule::identity() const {
    return UnitIdentity{UnitKind::measuringModule, config_.unit, config_.serial,
                        config_.firmware};
}

void MeasuringModule::set(ModuleTable t, uint16_t address, uint16_t value) {
    Table& tb = table(t);
    if (address < tb.values.size()) tb.values[address] = value;
}

void MeasuringModule::setNumber(ModuleTable t, uint16_t address, uint64_t bits) {
    const ModulePoint* p = pointAt(t, address);
    if (!p) return;
    if (p->type == PointType::bit) {
        set(t, address, bits ? 1 : 0);
        return;
    }
    const Bytes b = registerBytesOf(*p, bits);
    for (std::size_t r = 0; r + 1 < b.size(); r += 2)
        set(t, static_cast<uint16_t>(address + r / 2), static_cast<uint16_t>(b[r] << 8 | b[r + 1]));
}

uint64_t MeasuringModule::number(ModuleTable t, uint16_t address) const {
    const ModulePoint* p = pointAt(t, address);
    if (!p) return 0;
    Bytes regs;
    for (uint16_t r = 0; r < pointSize(*p); ++r)
        appendBe16(regs, value(t, static_cast<uint16_t>(address + r)));
    return numberOf(*p->order ? bigEndianOf(regs, p->order) : regs);
}

uint16_t MeasuringModule::value(ModuleTable t, uint16_t address) const {
    const Table& tb = table(t);
    return address < tb.values.size() ? tb.values[address] : 0;
}

void MeasuringModule::advanceTo(int64_t realMs) {
    if (realMs <= realMs_) return;
    // What the power was since the last time has gone into the counter.
    const double powerKw = floatOf(static_cast<uint32_t>(
        number(ModuleTable::inputRegisters, inputActivePower)));
    energyWh_ += powerKw * static_cast<double>(realMs - realMs_) / 3600.0;
    realMs_ = realMs;
    measure();
}

void MeasuringModule::measure() {
    using T = ModuleTable;
    const double s = static_cast<double>(realMs_) / 1000.0;
    const double ctRatio = value(T::holdingRegisters, holdingCtRatio);
    const double pf = kPowerFactor + kPowerFactorSwing * wave(s, kPowerFactorPeriodS);
    double powerKw = 0;
    for (int phase = 0; phase < 3; ++phase) {
        const double third = phase / 3.0;
        const double volts = kVoltageV + kVoltageSwingV * wave(s, kVoltagePeriodS, third);
        const double amperes =
            (kSecondaryA + kSecondarySwingA * wave(s, kCurrentPeriodS, third)) * ctRatio;
        powerKw += volts * amperes * pf / 1000.0;
        setNumber(T::inputRegisters, static_cast<uint16_t>(inputVoltageL1 + 2 * phase),
                  floatBits(static_cast<float>(volts)));
        setNumber(T::inputRegisters, static_cast<uint16_t>(inputCurrentL1 + 2 * phase),
                  floatBits(static_cast<float>(amperes)));
    }
    const double hz = kFrequencyHz + kFrequencySwingHz * wave(s, kFrequencyPeriodS);
    setNumber(T::inputRegisters, inputActivePower, floatBits(static_cast<float>(powerKw)));
    setNumber(T::inputRegisters, inputPowerFactor, floatBits(static_cast<float>(pf)));
    setNumber(T::inputRegisters, inputFrequency, floatBits(static_cast<float>(hz)));
    setNumber(T::inputRegisters, inputFrequencyCenti, static_cast<uint64_t>(std::lround(hz * 100)));
    setNumber(T::inputRegisters, inputEnergyImport, static_cast<uint64_t>(energyWh_));
    setNumber(T::inputRegisters, inputOperatingSeconds,
              static_cast<uint64_t>(std::max<int64_t>(realMs_ - config_.startMs, 0) / 1000));

    setNumber(T::discreteInputs, inputAlarm1, static_cast<uint64_t>((realMs_ / kDoorMs) % 2));
    bool alarm = false;
    for (uint16_t i = 0; i < kAlarms; ++i)
        alarm = alarm || (value(T::discreteInputs, static_cast<uint16_t>(inputAlarm1 + i)) &&
                          value(T::coils, static_cast<uint16_t>(coilAlarmEnable1 + i)));
    setNumber(T::discreteInputs, inputAlarmActive, alarm);
    const float setpoint =
        floatOf(static_cast<uint32_t>(number(T::holdingRegisters, holdingPowerSetpoint)));
    setNumber(T::discreteInputs, inputPowerAboveSetpoint, powerKw > setpoint);
}

bool MeasuringModule::all(ModuleTable t, uint32_t start, uint32_t count, uint8_t mark) const {
    const Table& tb = table(t);
    if (count == 0 || start + count > tb.marks.size()) return false;
    for (uint32_t a = start; a < start + count; ++a)
        if ((tb.marks[a] & mark) != mark) return false;
    return true;
}

uint8_t MeasuringModule::readBits(ModuleTable t, uint16_t start, uint16_t count,
                                  Bytes& out) const {
    if (!isBits(t) || !all(t, start, count, kDefined)) return exIllegalAddress;
    const std::size_t first = out.size();
    out.resize(first + (count + 7u) / 8u, 0);
    for (uint16_t i = 0; i < count; ++i)
        if (value(t, static_cast<uint16_t>(start + i)))
            out[first + i / 8u] = static_cast<uint8_t>(out[first + i / 8u] | 1u << (i % 8u));
    return exNone;
}

uint8_t MeasuringModule::readRegisters(ModuleTable t, uint16_t start, uint16_t quantity,
                                       Bytes& out) const {
    if (isBits(t) || !all(t, start, quantity, kDefined)) return exIllegalAddress;
    for (uint16_t i = 0; i < quantity; ++i)
        appendBe16(out, value(t, static_cast<uint16_t>(start + i)));
    return exNone;
}

uint8_t MeasuringModule::checkWrite(ModuleTable t, uint16_t start,
                                    std::span<const uint16_t> values) const {
    if ((t != ModuleTable::coils && t != ModuleTable::holdingRegisters) ||
        !all(t, start, static_cast<uint32_t>(values.size()), kDefined | kWritable))
        return exIllegalAddress;
    if (t != ModuleTable::holdingRegisters) return exNone;
    // The settings with a range.
    struct Range {
        uint16_t address, low, high;
    };
    constexpr Range ranges[] = {
        {holdingCtRatio, kMinCtRatio, kMaxCtRatio},
        {holdingDemandInterval, kMinDemandInterval, kMaxDemandInterval},
    };
    for (const Range& r : ranges) {
        if (r.address < start || r.address >= start + values.size()) continue;
        const uint16_t v = values[r.address - start];
        if (v < r.low || v > r.high) return exIllegalValue;
    }
    return exNone;
}

uint8_t MeasuringModule::write(ModuleTable t, uint16_t start, std::span<const uint16_t> values) {
    if (const uint8_t ex = checkWrite(t, start, values)) return ex;
    for (std::size_t i = 0; i < values.size(); ++i)
        set(t, static_cast<uint16_t>(start + i),
            t == ModuleTable::coils ? (values[i] ? 1 : 0) : values[i]);
    // A setting, or an alarm enabled, shows at once in what depends on it.
    measure();
    return exNone;
}

} // namespace tarvolin::sim
