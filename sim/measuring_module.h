// The measuring module: an energy meter of another maker on its own unit of the line, for the
// register workbench that reads third-party devices. Its four tables are those of module_map.h:
// relay outputs and alarm enables (coils), alarm inputs (discrete inputs), settings and fixed
// test values (holding registers), and living measured values (input registers): voltages,
// currents, power, power factor and frequency as floats low word first, and an energy counter
// that counts up with the power.
//
// Like the station it does no input or output and reads the time only from advanceTo(); every
// measured value is a function of the real time and the settings, the energy counter of the
// power since the last time.
#pragma once

#include "sim/device_identity.h"
#include "sim/module_map.h"
#include "sim/wire.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tarvolin::sim {

struct ModuleConfig {
    uint8_t unit = kModuleUnit;
    int64_t startMs = 0; // real time (UTC milliseconds) at which it starts
    uint32_t serial = 0x40000000 | 300001;
    uint16_t firmware = 0x0203;
};

// The energy counter's reading at the start, in Wh: above 2^32, so that every word of it counts.
constexpr uint64_t kStartEnergyWh = 4'300'000'000;

class MeasuringModule {
public:
    explicit MeasuringModule(ModuleConfig config = {});

    uint8_t unit() const { return config_.unit; }
    UnitIdentity identity() const;

    // Moves the measured values on to real time `realMs`; earlier times are ignored.
    void advanceTo(int64_t realMs);

    // The services. Each returns an exception code, exNone on success: exIllegalAddress when
    // an address asked is none of the table's (or, for a write, not writable), exIllegalValue
    // for a setting outside its range. `out` receives the bits packed eight to a byte, the
    // first in the lowest bit, or the register bytes high byte first. The caller has checked
    // the quantities.
    uint8_t readBits(ModuleTable table, uint16_t start, uint16_t count, Bytes& out) const;
    uint8_t readRegisters(ModuleTable table, uint16_t start, uint16_t quantity, Bytes& out) const;
    // Checks a write of coils or holding registers, changing nothing.
    uint8_t checkWrite(ModuleTable table, uint16_t start, std::span<const uint16_t> values) const;
    // Writes after the same check: coils 0 or 1, registers their values.
    uint8_t write(ModuleTable table, uint16_t start, std::span<const uint16_t> values);

    // What one address holds now (a bit as 0 or 1); 0 for an address the table does not have.
    uint16_t value(ModuleTable table, uint16_t address) const;
    double energyWh() const { return energyWh_; }

private:
    struct Table {
        std::vector<uint16_t> values;
        std::vector<uint8_t> marks; // kDefined, kWritable
    };
    static constexpr uint8_t kDefined = 1;
    static constexpr uint8_t kWritable = 2;

    Table& table(ModuleTable t) { return tables_[static_cast<std::size_t>(t)]; }
    const Table& table(ModuleTable t) const { return tables_[static_cast<std::size_t>(t)]; }
    bool all(ModuleTable t, uint32_t start, uint32_t count, uint8_t mark) const;
    void set(ModuleTable t, uint16_t address, uint16_t value);
    void setNumber(ModuleTable t, uint16_t address, uint64_t bits);
    uint64_t number(ModuleTable t, uint16_t address) const;
    // The measured and derived values at realMs_ from the settings as they stand.
    void measure();

    ModuleConfig config_;
    Table tables_[4];
    int64_t realMs_ = 0;
    double energyWh_ = static_cast<double>(kStartEnergyWh);
};

} // namespace tarvolin::sim
