// The registers of the station (unit 1) and of its virtual module units (units 2 to 101),
// laid out by the register-map tables and filled with the content of a small installation.
#pragma once

#include "sim/living_values.h"
#include "sim/radio_network.h"
#include "sim/register_space.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tarvolin::sim {

// Addresses of the station's fixed registers.
enum StationRegister : uint16_t {
    regSerial = 0,
    regStartDate = 2,
    regFirmware = 3,
    regHardware = 4,
    regTime = 6,
    regDate = 7,
    regModuleCount = 8,
    regRepeaterCount = 9,
    regUpdateControl = 70,
    regUpdateStatus = 71,
    regFifoFill = 89,
    regFifoLost = 90,
};

// Every read must stay within 0 to kStationRegisters - 1.
constexpr uint32_t kStationRegisters = 21000;

struct StationMap {
    RegisterSpace registers{0, kStationRegisters};
    std::vector<LivingRegister> living;
    std::vector<uint32_t> moduleIds; // modules heard by the radio receiver, in turn
    int modules = 0;
    int repeaters = 0;
};

// What tells one station from another: its serial number (registers 0-1, low word first as
// the serial row type stores it), start date (2), firmware (3) and hardware version (4).
struct StationIdentity {
    uint32_t serial = 0;
    uint16_t startDate = 0;
    uint16_t firmware = 0;
    uint16_t hardware = 0;
};

// The identity of the station listed `index`th on a line or in a fleet (from 0): index 0 is the
// station the simulator has always been; each later one has a serial number and a firmware
// version of its own, for every index a line or a fleet can have.
StationIdentity stationIdentity(std::size_t index);

// Serial number of the virtual module behind unit `unit`.
uint32_t virtualModuleId(uint8_t unit);

// A freshly started station with the extended map (universal modules and module directory at
// 100 records). `virtualUnits` fills the module directory, `radio` the universal modules.
StationMap buildStationMap(std::span<const uint8_t> virtualUnits,
                           const std::vector<RadioDevice>& radio,
                           const StationIdentity& identity = stationIdentity(0));

// Registers of a virtual module unit that say who it is.
constexpr uint16_t kModuleSerial = 3000; // and 3001
constexpr uint16_t kModuleFirmware = 3020;

// A virtual module unit: registers 3000-3021 (universal module) and 5000-5026 (communication
// block).
struct VirtualUnit {
    uint8_t unit = 0;
    RegisterSpace module{3000, 22};
    RegisterSpace exchange{5000, 27};
    std::vector<LivingRegister> living; // in `module`
};

VirtualUnit buildVirtualUnit(uint8_t unit);

// The communication block answers a request once its handshake register (5003) is written:
// handshake, register count, command code and parameters appear from 5010 on.
void answerExchange(VirtualUnit& unit);

} // namespace tarvolin::sim
