/*
 * Fills the registers of the station and of its virtual module units, and answers requests in a
 * unit's communication block. buildStationMap marks writable registers from the expanded group
 * tables; a Filler then turns group, record and offset into addresses, storing fixed values in the
 * register space and listing changing ones as living registers. Module records also feed moduleIds
 * and the module count, which is stored near the end. buildVirtualUnit does the same for one unit
 * and shares virtualModuleId with the directory, so both show the same serial number.
 * answerExchange needs a unit already built, since it reads back the firmware register.
 */
#include "sim/station_map.h"

#include "regmap/tables.h"
#include "sim/device_time.h"

namespace tarvolin::sim {
namespace {

// Main groups by their place in the table.
enum MainGroup : std::size_t {
    // Each value indexes the vector from mainGroupsFor(true), so the order here must match that
    // table; a group inserted there would shift the later ones and send values to the wrong
    // records.
    gReceiver = 0,
    gRepeaters = 1,
    gUpdate = 2,
    gUnknownModules = 3,
    gKnownModules = 4,
    gBackup = 5,
    gUnknownRepeater = 6,
    gDigital = 7,
    gCounter = 8,
    gAnalog = 9,
    gUniversal = 10,
    gHandheld = 11,
    gDirectory = 12,
    gProbeData = 13,
};

// Serial-number prefixes by the kind of device, as the map's entry rules expect them.
constexpr uint32_t kPrefixModule = 0;
constexpr uint32_t kPrefixDigital = 1;
constexpr uint32_t kPrefixCounter = 2;
constexpr uint32_t kPrefixAnalog = 3;
constexpr uint32_t kPrefixStation = 7;
constexpr uint32_t kPrefixRepeater = 8;

// The prefix takes the top four bits and the number the lower 28, with excess bits of the number
// cut off. Prefix 8 with number 710001 (0xAD571) gives 0x800AD571.
uint32_t serial(uint32_t prefix, uint32_t number) {
    return prefix << 28 | (number & 0x0FFFFFFF);
}

uint16_t date(int year, int month, int day) {
    CivilTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    return encodeDeviceDate(t);
}

// Rows outside the space are skipped, so one row list can serve several spaces, as
// buildVirtualUnit does for its module and exchange blocks.
void markWritable(RegisterSpace& space, const std::vector<MapRow>& rows) {
    for (const MapRow& row : rows) {
        if (!(row.flags & RS_WRITABLE) || !space.covers(row.address, 1)) continue;
        space.setWritable(row.address);
        // A wide value takes two registers, so the second is opened too, provided it lies in the
        // space.
        if ((row.flags & RS_WIDE) && space.covers(row.address + 1u, 1))
            space.setWritable(static_cast<uint16_t>(row.address + 1));
    }
}

// Writes into the caller's map by reference, so the map must outlive the filler; the group table
// is its own.
class Filler {
public:
    Filler(StationMap& map, std::vector<GroupDef> groups) : map_(map), groups_(std::move(groups)) {}

    // Neither record nor offset is checked here; callers keep within the group. A base of 200 and
    // a stride of 10 put record 3, offset 4 at 234.
    uint16_t at(std::size_t group, int record, int offset) const {
        const GroupDef& g = groups_[group];
        return static_cast<uint16_t>(g.baseAddress + g.stride * record + offset);
    }
    int records(std::size_t group) const { return groups_[group].repeatCount; }
    void set(uint16_t a, uint16_t v) { map_.registers.set(a, v); }
    void set32(uint16_t a, uint32_t v) { map_.registers.set32(a, v); }
    void live(uint16_t a, LivingRegister::Kind kind, int base, int amplitude, int period,
              int phase) {
        map_.living.push_back({a, kind, base, amplitude, period, phase});
    }
    // Serial, radio figures and measurement time, laid out alike in every module group:
    // serial at 0, then signal, transmission quality, battery and time from `radioOffset` on.
    void module(std::size_t group, int j, uint32_t id, int radioOffset, int period) {
        set32(at(group, j, 0), id);
        // The product comes before the remainder: (7 * j) % 30 keeps the base between 62 and 91,
        // and j = 5 gives 67. The two fixed figures below work alike, with 97 and 98 for j = 9.
        live(at(group, j, radioOffset), LivingRegister::Signal, 62 + 7 * j % 30, 0, 10, j);
        set(at(group, j, radioOffset + 1), static_cast<uint16_t>(98 - j % 4));
        set(at(group, j, radioOffset + 2), static_cast<uint16_t>(100 - 3 * j % 25));
        live(at(group, j, radioOffset + 3), LivingRegister::MeasureTime, 0, 0, period, 7 * j);
        // The id list and the count grow together here. A module record filled without this method
        // would be missing from both.
        map_.moduleIds.push_back(id);
        ++map_.modules;
    }

private:
    StationMap& map_;
    std::vector<GroupDef> groups_;
};

} // namespace

// Index 0 gives number 104711, 12 March 2019, firmware 0x0312 and hardware 0x0201. Serial number
// and firmware rise with the index and so tell stations apart, while date and hardware version
// repeat in cycles.
StationIdentity stationIdentity(std::size_t index) {
    // Firmware 3.18 for the first, then one minor version up for each: 247 stations end at 4.8.
    const auto i = static_cast<uint32_t>(index);
    StationIdentity id;
    id.serial = serial(kPrefixStation, 104711u + 1000u * i);
    // The remainders keep the year within 2019 to 2024 and the day within 1 to 28, so the date
    // exists in every month. Index 10 gives 14 January 2023.
    id.startDate = date(2019 + static_cast<int>(i % 6), 1 + static_cast<int>((2 + i) % 12),
                        1 + static_cast<int>((11 + 3 * i) % 28));
    id.firmware = static_cast<uint16_t>(0x0312 + i);
    id.hardware = static_cast<uint16_t>(0x0201 + i % 3);
    return id;
}

uint32_t virtualModuleId(uint8_t unit) {
    return serial(5, 500000u + unit);
}

StationMap buildStationMap(std::span<const uint8_t> virtualUnits,
                           const std::vector<RadioDevice>& radio, const StationIdentity& identity) {
    StationMap map;
    const std::vector<GroupDef> groups = mainGroupsFor(true);
    markWritable(map.registers, expandGroups(groups, GroupKind::Main));
    // The clock and update control are written by their own commands.
    map.registers.setWritable(regTime);
    map.registers.setWritable(regDate);
    map.registers.setWritable(regUpdateControl);
    Filler f(map, groups);

    // The receiving station itself.
    f.set32(f.at(gReceiver, 0, 0), identity.serial);
    f.set(f.at(gReceiver, 0, 2), identity.startDate);
    f.set(f.at(gReceiver, 0, 3), identity.firmware);
    f.set(f.at(gReceiver, 0, 4), identity.hardware);

    // Repeaters, with their backup data and one repeater the station does not know.
    constexpr int kRepeaters = 3;
    for (int j = 0; j < kRepeaters; ++j) {
        // The same id and date go into the repeater record and the backup record of the same
        // index, so the two groups must keep the same order.
        const uint32_t id = serial(kPrefixRepeater, 710001u + j);
        f.set32(f.at(gRepeaters, j, 0), id);
        f.set(f.at(gRepeaters, j, 2), date(2019, 4, 2 + j));
        f.set(f.at(gRepeaters, j, 3), 0x0205);
        f.set(f.at(gRepeaters, j, 4), 0x0101);
        f.live(f.at(gRepeaters, j, 5), LivingRegister::Signal, 70 - 5 * j, 0, 10, j);
        f.set(f.at(gRepeaters, j, 7), static_cast<uint16_t>(4 + 2 * j));
        f.set32(f.at(gBackup, j, 0), id);
        f.set(f.at(gBackup, j, 2), static_cast<uint16_t>(j + 1));
        f.set(f.at(gBackup, j, 3), static_cast<uint16_t>(j == 2 ? 0x0201 : 0x0001));
        f.set(f.at(gBackup, j, 4), date(2019, 4, 2 + j));
    }
    map.repeaters = kRepeaters;
    // Stored outside the loop and therefore not counted: the repeater count stays at 3.
    f.set32(f.at(gUnknownRepeater, 0, 0), serial(kPrefixRepeater, 719999));
    f.set(f.at(gUnknownRepeater, 0, 2), 7);
    f.set(f.at(gUnknownRepeater, 0, 3), date(2021, 10, 1));
    f.set(f.at(gUnknownRepeater, 0, 4), 3);

    // Update and configuration registers.
    f.set(f.at(gUpdate, 0, 9), 0x0181);  // backup control 24.1
    f.set(f.at(gUpdate, 0, 10), 0x0012); // archive autoread 1.2
    f.set(f.at(gUpdate, 0, 11), 1);
    f.set(f.at(gUpdate, 0, 12), 0x1864); // power control 1.1.0100
    f.set(f.at(gUpdate, 0, 13), 15);
    f.set(f.at(gUpdate, 0, 15), 0x0312);
    f.set(f.at(gUpdate, 0, 16), 0x0105);
    f.set(f.at(gUpdate, 0, 17), 0x0207);
    f.set(f.at(gUpdate, 0, 18), 0x0003);

    for (int j = 0; j < 2; ++j) {
        // With the radio figures starting at 2, module() fills registers 0 to 5 of the record, and
        // the readings begin at 6.
        f.module(gUnknownModules, j, serial(kPrefixModule, 120001u + j), 2, 60);
        f.live(f.at(gUnknownModules, j, 6), LivingRegister::Centi, 1900 + 100 * j, 120, 60, j);
    }
    for (int j = 0; j < 8; ++j) {
        f.module(gKnownModules, j, serial(kPrefixModule, 100001u + j), 2, 60);
        f.live(f.at(gKnownModules, j, 6), LivingRegister::Centi, 2000 + 40 * j, 150, 60, 11 * j);
        // The month is 1 + j, so eight records run from January to August; more than twelve would
        // leave the calendar.
        f.set(f.at(gKnownModules, j, 7), date(2020, 1 + j, 10));
        f.set(f.at(gKnownModules, j, 8), 500);
        f.set(f.at(gKnownModules, j, 9), 3000);
    }
    for (int j = 0; j < 3; ++j) {
        f.module(gDigital, j, serial(kPrefixDigital, 200001u + j), 2, 30);
        f.live(f.at(gDigital, j, 6), LivingRegister::Toggle, 0, 0, 20 + 10 * j, 0);
        f.set(f.at(gDigital, j, 8), date(2020, 6, 1 + j));

        f.module(gCounter, j, serial(kPrefixCounter, 300001u + j), 2, 60);
        // The starting counts go into the registers themselves, 14000 and 1000 for j = 2, because
        // the living entries for the same addresses carry a base of 0.
        f.set32(f.at(gCounter, j, 6), 12000u + 1000u * j);
        f.set32(f.at(gCounter, j, 8), 500u * j);
        f.live(f.at(gCounter, j, 6), LivingRegister::Counter, 0, 0, 2 + j, 0);
        f.live(f.at(gCounter, j, 8), LivingRegister::Counter, 0, 0, 10, 0);
        f.set(f.at(gCounter, j, 10), date(2020, 7, 1 + j));

        f.module(gAnalog, j, serial(kPrefixAnalog, 400001u + j), 2, 60);
        f.live(f.at(gAnalog, j, 6), LivingRegister::Milli, 12000 + 2000 * j, 1500, 60, 5 * j);
        f.set(f.at(gAnalog, j, 7), date(2020, 8, 1 + j));
    }

    // Universal modules: the devices of the radio network that remote commands reach.
    for (std::size_t i = 0; i < radio.size() && static_cast<int>(i) < f.records(gUniversal); ++i) {
        const RadioDevice& d = radio[i];
        const int j = static_cast<int>(i);
        // Registers 2 and 3 hold a date and the device type in this group, so the radio figures
        // start at 4 and end at 7.
        f.module(gUniversal, j, d.id, 4, 60);
        f.set(f.at(gUniversal, j, 2), date(2021, 2, 1 + j));
        f.set(f.at(gUniversal, j, 3), static_cast<uint16_t>(d.type()));
        f.live(f.at(gUniversal, j, 8), LivingRegister::Centi, d.baseTemperature, 200, 60, j);
        // Based 300 below the reading before it: a base temperature of 2100 gives 1800 here.
        f.live(f.at(gUniversal, j, 9), LivingRegister::Centi, d.baseTemperature - 300, 100, 60, j);
        f.live(f.at(gUniversal, j, 10), LivingRegister::Counter, 0, 0, 5, 0);
        f.live(f.at(gUniversal, j, 12), LivingRegister::Counter, 0, 0, 60, 0);
        f.live(f.at(gUniversal, j, 14), LivingRegister::Toggle, 0, 0, 15, 0);
        f.set(f.at(gUniversal, j, 15), 900);
        f.set(f.at(gUniversal, j, 16), 3600);
        f.live(f.at(gUniversal, j, 19), LivingRegister::Stamp, 0, 0, 900, 0);
    }

    // One handheld probe and the data of the probes it has read.
    f.module(gHandheld, 0, serial(kPrefixModule, 900001), 2, 120);
    f.live(f.at(gHandheld, 0, 6), LivingRegister::Centi, 2210, 80, 120, 0);
    f.set(f.at(gHandheld, 0, 7), date(2022, 5, 4));
    f.set(f.at(gHandheld, 0, 9), 3);
    f.set32(f.at(gHandheld, 0, 10), 1532);
    for (int j = 0; j < 3; ++j) {
        f.set(f.at(gProbeData, j, 0), static_cast<uint16_t>(101 + j));
        f.set(f.at(gProbeData, j, 1), date(2024, 5, 20 + j));
        f.set(f.at(gProbeData, j, 2), static_cast<uint16_t>(9 * 1800 + 15 * j * 30));
        f.set(f.at(gProbeData, j, 3), static_cast<uint16_t>(2150 + 25 * j));
        f.set(f.at(gProbeData, j, 4), 3);
        f.set32(f.at(gProbeData, j, 5), 40u + j);
    }

    // The module directory lists the virtual module units.
    int j = 0;
    // Units beyond the group's last record are dropped without an error. Records fill in list
    // order, so the index is not the unit number: units 2 and 3 take records 0 and 1.
    for (uint8_t unit : virtualUnits) {
        if (j >= f.records(gDirectory)) break;
        f.set32(f.at(gDirectory, j, 0), virtualModuleId(unit));
        f.set(f.at(gDirectory, j, 2), unit);
        ++j;
    }

    // Must follow the last module() call. The fixed groups give 2 + 8 + 9 + 1 = 20 modules, and
    // five radio devices with records would make it 25. Virtual units appear in the directory
    // without being counted.
    f.set(regModuleCount, static_cast<uint16_t>(map.modules));
    f.set(regRepeaterCount, static_cast<uint16_t>(map.repeaters));
    return map;
}

// Addresses from 3000 on follow the offsets of a universal module record, so 3008 corresponds to
// offset 8 there. Most values derive from the unit number: unit 2 gets 3 March 2022, a signal base
// of 62, a first reading based on 2020 and a counter starting at 2000.
VirtualUnit buildVirtualUnit(uint8_t unit) {
    VirtualUnit v;
    v.unit = unit;
    const std::vector<MapRow> rows =
        expandGroups(std::span<const GroupDef>(virtualGroups), GroupKind::Virtual);
    markWritable(v.module, rows);
    markWritable(v.exchange, rows);

    // Gives neighbouring units different phases, 6 for unit 2 and 9 for unit 3, so that their
    // readings do not move in step.
    const int phase = unit * 3;
    v.module.set32(kModuleSerial, virtualModuleId(unit));
    v.module.set(3002, date(2022, 1 + unit % 12, 1 + unit % 28));
    v.module.set(3003, 0x0005);
    v.living.push_back({3004, LivingRegister::Signal, 60 + unit % 30, 0, 10, phase});
    v.module.set(3005, 97);
    v.module.set(3006, static_cast<uint16_t>(100 - unit % 20));
    v.living.push_back({3007, LivingRegister::MeasureTime, 0, 0, 60, phase});
    v.living.push_back({3008, LivingRegister::Centi, 2000 + 10 * unit, 150, 60, phase});
    v.living.push_back({3009, LivingRegister::Centi, 4500, 300, 90, phase});
    v.module.set32(3010, 1000u * unit);
    v.living.push_back({3010, LivingRegister::Counter, 0, 0, 4, 0});
    v.living.push_back({3014, LivingRegister::Toggle, 0, 0, 30, 0});
    v.module.set(3015, 900);
    v.module.set(3016, 3600);
    v.living.push_back({3019, LivingRegister::Stamp, 0, 0, 900, 0});
    v.module.set(kModuleFirmware, 0x0104);
    return v;
}

void answerExchange(VirtualUnit& v) {
    RegisterSpace& x = v.exchange;
    const uint16_t command = x.get(5000);
    // Taken as signed, but the sum is cut back to 16 bits: 0xFFFF counts as -1, and with p2 = 5
    // the answer holds 4.
    const int16_t p1 = static_cast<int16_t>(x.get(5001));
    const uint16_t p2 = x.get(5002);
    // Answer: the two parameters, their sum and the module's firmware version.
    const uint16_t params[] = {static_cast<uint16_t>(p1), p2, static_cast<uint16_t>(p1 + p2),
                               v.module.get(kModuleFirmware)};
    // Clears the whole answer area so that nothing of an earlier answer remains. This has to
    // precede the handshake copy, since 5010 lies in the cleared range.
    for (uint16_t a = 5010; a <= 5026; ++a) x.set(a, 0);
    // Counts the handshake, this count, the command and the parameters: 3 + 4 = 7 registers, 5010
    // to 5016.
    x.set(5011, 3 + static_cast<uint16_t>(std::size(params)));
    x.set(5012, command);
    for (std::size_t i = 0; i < std::size(params); ++i)
        x.set(static_cast<uint16_t>(5013 + i), params[i]);
    x.set(5010, x.get(5003));
}

} // namespace tarvolin::sim
