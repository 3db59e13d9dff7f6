// The measuring module: its answers to each function and their exceptions, the fixed test
// values in the four byte orders, the measured values that live, and its place beside the
// station on a line.
#include "comm/byte_order.h"
#include "comm/identification.h"
#include "sim/framing.h"
#include "sim/measuring_module.h"
#include "sim/modbus.h"
#include "sim/module_handler.h"
#include "sim/module_map.h"
#include "sim/slave.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace tarvolin::sim::test {
namespace {

constexpr uint8_t kUnit = kModuleUnit;

MeasuringModule fixedModule() {
    ModuleConfig c;
    c.startMs = fixedStartMs();
    return MeasuringModule(c);
}

struct Case {
    const char* what;
    uint8_t unit;
    const char* request;
    const char* answer; // nullptr: no answer
};

// Run in order on one module: writes show in the reads after them.
const Case kCases[] = {
    // Coils: relays 0-3 off, alarm enables 16-19 on, nothing at 4-15.
    {"relays", kUnit, "01 00 00 00 04", "01 01 00"},
    {"alarm enables", kUnit, "01 00 10 00 04", "01 01 0f"},
    {"coils across the gap", kUnit, "01 00 00 00 14", "81 02"},
    {"a coil in the gap", kUnit, "01 00 08 00 01", "81 02"},
    {"past the last coil", kUnit, "01 00 13 00 02", "81 02"},
    {"0 coils", kUnit, "01 00 00 00 00", "81 03"},
    {"2001 coils", kUnit, "01 00 00 07 d1", "81 03"},
    {"2000 coils: the quantity is allowed, the addresses are not", kUnit, "01 00 00 07 d0",
     "81 02"},
    {"read cut short", kUnit, "01 00 00 00", "81 03"},
    {"read with a trailing byte", kUnit, "01 00 00 00 01 00", "81 03"},
    // Discrete inputs 1-5 (input 1 follows a door): input 2 on, and with it the alarm.
    {"alarm inputs", kUnit, "02 00 01 00 05", "02 01 09"},
    {"past the last input", kUnit, "02 00 06 00 01", "82 02"},
    {"2001 inputs", kUnit, "02 00 00 07 d1", "82 03"},
    // Single coils: FF00 on, 0000 off, nothing else.
    {"relay 2 on", kUnit, "05 00 01 ff 00", "05 00 01 ff 00"},
    {"relay 2 reads back", kUnit, "01 00 00 00 04", "01 01 02"},
    {"relay 2 off", kUnit, "05 00 01 00 00", "05 00 01 00 00"},
    {"relay 4 on", kUnit, "05 00 03 ff 00", "05 00 03 ff 00"},
    {"a coil value that is none", kUnit, "05 00 01 12 34", "85 03"},
    {"a bad value before a bad address", kUnit, "05 00 08 00 01", "85 03"},
    {"a coil in the gap written", kUnit, "05 00 08 ff 00", "85 02"},
    {"past the last coil written", kUnit, "05 00 14 ff 00", "85 02"},
    {"single coil cut short", kUnit, "05 00 01 ff", "85 03"},
    // Multiple coils: bits packed from the lowest.
    {"alarm enables off", kUnit, "0f 00 10 00 04 01 00", "0f 00 10 00 04"},
    {"the alarm goes with them", kUnit, "02 00 01 00 05", "02 01 01"},
    {"relays 1 and 3", kUnit, "0f 00 00 00 04 01 05", "0f 00 00 00 04"},
    {"relays read back", kUnit, "01 00 00 00 04", "01 01 05"},
    {"coils byte count of two", kUnit, "0f 00 10 00 04 02 00 00", "8f 03"},
    {"coils byte count beyond the data", kUnit, "0f 00 10 00 04 01", "8f 03"},
    {"0 coils written", kUnit, "0f 00 10 00 00 00", "8f 03"},
    {"1969 coils written", kUnit, "0f 00 00 07 b1 f7", "8f 03"},
    {"coils across the gap written", kUnit, "0f 00 00 00 14 03 00 00 00", "8f 02"},
    {"nothing written of a write refused", kUnit, "01 00 00 00 04", "01 01 05"},
    // Holding registers: CT ratio 100, demand 15 min, setpoint 40.0 kW (CDAB), the name.
    {"settings and name", kUnit, "03 00 00 00 0c",
     "03 18 00 64 00 0f 00 00 42 20 4d 61 69 6e 20 66 65 65 64 65 72 00 00 00 00 00"},
    {"settings across the gap", kUnit, "03 00 00 00 0d", "83 02"},
    {"in the gap", kUnit, "03 00 50 00 01", "83 02"},
    {"the test values", kUnit, "03 00 64 00 28",
     "03 50 "
     "3f 80 00 00  00 00 3f 80  80 3f 00 00  00 00 80 3f "
     "c0 04 00 00 00 00 00 00  00 00 00 00 00 00 c0 04 "
     "04 c0 00 00 00 00 00 00  00 00 00 00 00 00 04 c0 "
     "01 02 03 04 05 06 07 08  07 08 05 06 03 04 01 02 "
     "02 01 04 03 06 05 08 07  08 07 06 05 04 03 02 01"},
    {"past the test values", kUnit, "03 00 8b 00 02", "83 02"},
    {"126 holding registers", kUnit, "03 00 00 00 7e", "83 03"},
    {"0 holding registers", kUnit, "03 00 00 00 00", "83 03"},
    // Single registers.
    {"CT ratio 200", kUnit, "06 00 00 00 c8", "06 00 00 00 c8"},
    {"CT ratio 0", kUnit, "06 00 00 00 00", "86 03"},
    {"CT ratio 10001", kUnit, "06 00 00 27 11", "86 03"},
    {"demand interval 61", kUnit, "06 00 01 00 3d", "86 03"},
    {"a test value is read-only", kUnit, "06 00 64 00 00", "86 02"},
    {"a register in the gap", kUnit, "06 00 0c 00 00", "86 02"},
    {"single register cut short", kUnit, "06 00 00 00", "86 03"},
    // Multiple registers.
    {"setpoint 10.0 kW", kUnit, "10 00 02 00 02 04 00 00 41 20", "10 00 02 00 02"},
    {"power is above it", kUnit, "02 00 05 00 01", "02 01 01"},
    {"name written", kUnit, "10 00 04 00 02 04 46 32 00 00", "10 00 04 00 02"},
    {"a CT ratio of 0 among others", kUnit, "10 00 00 00 02 04 00 00 00 0f", "90 03"},
    {"into the test values", kUnit, "10 00 63 00 02 04 00 00 00 00", "90 02"},
    {"registers byte count not 2 x quantity", kUnit, "10 00 00 00 01 04 00 01 00 02", "90 03"},
    {"124 registers", kUnit, "10 00 00 00 7c f8", "90 03"},
    {"nothing of them written", kUnit, "03 00 00 00 06",
     "03 0c 00 c8 00 0f 00 00 41 20 46 32 00 00"},
    // Read/write: the write first, then the read.
    {"demand 30 written, settings read", kUnit, "17 00 00 00 02 00 01 00 01 02 00 1e",
     "17 04 00 c8 00 1e"},
    {"read across the gap", kUnit, "17 00 0a 00 04 00 01 00 01 02 00 05", "97 02"},
    {"write to a test value", kUnit, "17 00 00 00 01 00 64 00 01 02 00 00", "97 02"},
    {"write out of range", kUnit, "17 00 00 00 01 00 01 00 01 02 00 00", "97 03"},
    {"read 0", kUnit, "17 00 00 00 00 00 01 00 01 02 00 05", "97 03"},
    {"write 0", kUnit, "17 00 00 00 01 00 01 00 00 00", "97 03"},
    {"read 126", kUnit, "17 00 00 00 7e 00 01 00 01 02 00 05", "97 03"},
    {"byte count off", kUnit, "17 00 00 00 01 00 01 00 01 04 00 05", "97 03"},
    {"nothing written of them", kUnit, "03 00 01 00 01", "03 02 00 1e"},
    // Input registers: the measured values, 0-18 and 32-37.
    {"input registers across the gap", kUnit, "04 00 00 00 14", "84 02"},
    {"in the input gap", kUnit, "04 00 13 00 01", "84 02"},
    {"past the operating time", kUnit, "04 00 25 00 02", "84 02"},
    {"126 input registers", kUnit, "04 00 00 00 7e", "84 03"},
    // Neither files nor any other function.
    {"read file record", kUnit, "14 07 06 00 02 00 00 00 64", "94 01"},
    {"write file record", kUnit, "15 09 06 00 02 00 00 00 01 41 42", "95 01"},
    {"diagnostics", kUnit, "08 00 00 12 34", "88 01"},
    {"read FIFO queue", kUnit, "18 00 00", "98 01"},
    {"function code with high bit", kUnit, "83 00 00 00 01", "83 01"},
    {"MEI type 13", kUnit, "2b 0d 01 00", "ab 01"},
    // Broadcasts are carried out and never answered; another unit is not the module.
    {"relay 2 on by broadcast", 0, "05 00 01 ff 00", nullptr},
    {"setpoint by broadcast", 0, "10 00 02 00 02 04 00 00 42 c8", nullptr},
    {"a broadcast read", 0, "03 00 00 00 01", nullptr},
    {"the broadcasts took", kUnit, "01 00 00 00 04", "01 01 07"},
    {"the setpoint took", kUnit, "03 00 02 00 02", "03 04 00 00 42 c8"},
    {"another unit", 31, "03 00 00 00 01", nullptr},
};

TEST(MeasuringModule, AnswersInOrder) {
    MeasuringModule module = fixedModule();
    for (const Case& c : kCases) {
        const Answer a = handleModuleRequest(module, c.unit, hex(c.request));
        if (!c.answer) {
            EXPECT_TRUE(a.silent) << c.what;
            continue;
        }
        EXPECT_FALSE(a.silent) << c.what;
        EXPECT_EQ(hexBytes(a.pdu), hexBytes(hex(c.answer))) << c.what;
    }
}

// The largest reads the map allows fill their answers, and every point's registers can be
// read on their own.
TEST(MeasuringModule, EveryPointReadsOnItsOwn) {
    MeasuringModule module = fixedModule();
    for (const ModulePoint& p : modulePoints()) {
        SCOPED_TRACE(p.name);
        const uint8_t fc = p.table == ModuleTable::coils            ? 1
                           : p.table == ModuleTable::discreteInputs ? 2
                           : p.table == ModuleTable::holdingRegisters ? 3
                                                                      : 4;
        const uint16_t size = pointSize(p);
        const Bytes request{fc, static_cast<uint8_t>(p.address >> 8),
                            static_cast<uint8_t>(p.address), 0, static_cast<uint8_t>(size)};
        const Answer a = handleModuleRequest(module, kUnit, request);
        ASSERT_EQ(a.pdu.size(), 2u + (fc <= 2 ? 1u : 2u * size)) << hexBytes(a.pdu);
        EXPECT_EQ(a.pdu[0], fc);
    }
    EXPECT_EQ(handleModuleRequest(module, kUnit, hex("03 00 64 00 28")).pdu.size(), 2u + 80u);
    EXPECT_EQ(handleModuleRequest(module, kUnit, hex("04 00 00 00 13")).pdu.size(), 2u + 38u);
}

// The map itself: points in address order, none overlapping, and each fixed test value
// decoding to its number in its own order.
TEST(MeasuringModule, TheMapAndItsTestValues) {
    std::map<std::pair<ModuleTable, uint32_t>, const char*> taken;
    for (const ModulePoint& p : modulePoints())
        for (uint32_t a = p.address; a < uint32_t{p.address} + pointSize(p); ++a)
            EXPECT_TRUE(taken.emplace(std::pair{p.table, a}, p.name).second)
                << p.name << " overlaps at " << a;

    const MeasuringModule module = fixedModule();
    int tested = 0;
    for (const ModulePoint& p : modulePoints()) {
        if (p.table != ModuleTable::holdingRegisters || p.address < holdingTestValues) continue;
        SCOPED_TRACE(p.name);
        Bytes regs;
        for (uint16_t r = 0; r < pointSize(p); ++r)
            appendBe16(regs, module.value(p.table, static_cast<uint16_t>(p.address + r)));
        const uint64_t n = numberOf(bigEndianOf(regs, p.order));
        switch (p.type) {
        case PointType::f32:
            EXPECT_EQ(floatOf(static_cast<uint32_t>(n)), 1.0f);
            break;
        case PointType::f64:
            EXPECT_EQ(doubleOf(n), -2.5);
            break;
        case PointType::u64:
            EXPECT_EQ(n, 0x0102030405060708u);
            break;
        default:
            ADD_FAILURE() << "a test value of another type";
        }
        ++tested;
    }
    EXPECT_EQ(tested, 12);
}

// The orders, written out by hand from their letters.
TEST(MeasuringModule, ByteOrdersByTheirLetters) {
    const Bytes four{0xA1, 0xB2, 0xC3, 0xD4};
    const Bytes eight{1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* order;
        const Bytes& number;
        Bytes registers;
    };
    const Case cases[] = {
        {"ABCD", four, {0xA1, 0xB2, 0xC3, 0xD4}},
        {"CDAB", four, {0xC3, 0xD4, 0xA1, 0xB2}},
        {"BADC", four, {0xB2, 0xA1, 0xD4, 0xC3}},
        {"DCBA", four, {0xD4, 0xC3, 0xB2, 0xA1}},
        {"ABCDEFGH", eight, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"GHEFCDAB", eight, {7, 8, 5, 6, 3, 4, 1, 2}},
        {"BADCFEHG", eight, {2, 1, 4, 3, 6, 5, 8, 7}},
        {"HGFEDCBA", eight, {8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layOut(c.number, c.order), c.registers) << c.order;
        EXPECT_EQ(bigEndianOf(c.registers, c.order), c.number) << c.order;
    }
    EXPECT_EQ(bigEndianBytes(0x3F800000, 4), (Bytes{0x3F, 0x80, 0x00, 0x00}));
    EXPECT_EQ(floatBits(1.0f), 0x3F800000u);
    EXPECT_EQ(doubleBits(-2.5), 0xC004000000000000u);
}

float floatAt(const MeasuringModule& m, uint16_t address) {
    // CDAB: the low word first.
    const uint32_t low = m.value(ModuleTable::inputRegisters, address);
    const uint32_t high = m.value(ModuleTable::inputRegisters, static_cast<uint16_t>(address + 1));
    return floatOf(high << 16 | low);
}

uint64_t energyAt(const MeasuringModule& m) {
    // GHEFCDAB: the lowest word first.
    uint64_t n = 0;
    for (int w = 3; w >= 0; --w)
        n = n << 16 | m.value(ModuleTable::inputRegisters, static_cast<uint16_t>(inputEnergyImport + w));
    return n;
}

// The measured values move with the time, within what a feeder shows; the currents and the
// power follow the CT ratio; the energy counter counts the power up; the door opens and closes.
TEST(MeasuringModule, MeasuredValuesLive) {
    MeasuringModule m = fixedModule();
    const uint64_t energyAtStart = energyAt(m);
    EXPECT_EQ(energyAtStart, kStartEnergyWh);
    std::vector<float> voltages;
    int64_t at = fixedStartMs();
    bool doorOpen = false, doorClosed = false;
    uint64_t lastEnergy = energyAtStart;
    for (int step = 1; step <= 120; ++step) {
        at += 1000;
        m.advanceTo(at);
        for (uint16_t phase = 0; phase < 3; ++phase) {
            const float v = floatAt(m, static_cast<uint16_t>(inputVoltageL1 + 2 * phase));
            const float a = floatAt(m, static_cast<uint16_t>(inputCurrentL1 + 2 * phase));
            EXPECT_GE(v, 226.9f);
            EXPECT_LE(v, 233.1f);
            EXPECT_GE(a, 34.9f);
            EXPECT_LE(a, 55.1f);
            voltages.push_back(v);
        }
        const float power = floatAt(m, inputActivePower);
        EXPECT_GT(power, 20.0f);
        EXPECT_LT(power, 40.0f);
        const float hz = floatAt(m, inputFrequency);
        EXPECT_NEAR(hz, 50.0f, 0.031f);
        EXPECT_NEAR(m.value(ModuleTable::inputRegisters, inputFrequencyCenti), hz * 100, 1.0);
        // Some 8 Wh a second at some 30 kW.
        const uint64_t energy = energyAt(m);
        EXPECT_GE(energy, lastEnergy + 5);
        EXPECT_LE(energy, lastEnergy + 12);
        lastEnergy = energy;
        EXPECT_EQ(m.value(ModuleTable::inputRegisters, inputOperatingSeconds), step);
        (m.value(ModuleTable::discreteInputs, inputAlarm1) ? doorOpen : doorClosed) = true;
    }
    EXPECT_TRUE(doorOpen && doorClosed);
    EXPECT_GT(*std::max_element(voltages.begin(), voltages.end()) -
                  *std::min_element(voltages.begin(), voltages.end()),
              3.0f);
    // An earlier time changes nothing.
    m.advanceTo(at - 5000);
    EXPECT_EQ(energyAt(m), lastEnergy);

    // Twice the CT ratio: twice the current and the power, at once.
    const float before = floatAt(m, inputCurrentL1);
    const uint16_t ratio[] = {200};
    ASSERT_EQ(m.write(ModuleTable::holdingRegisters, holdingCtRatio, ratio), exNone);
    EXPECT_NEAR(floatAt(m, inputCurrentL1), 2 * before, 0.01);
    EXPECT_EQ(energyAt(m), lastEnergy);
}

// The module is a unit of its own on the station's line: it answers its functions there, the
// station answers its own, faults count its requests too, and a virtual unit of the module's
// address gives way to it.
TEST(MeasuringModule, BesideTheStationOnALine) {
    StationConfig station = fixedConfig();
    station.virtualUnits = {2, 3, 30};
    ModuleConfig module;
    module.startMs = fixedStartMs();
    SlaveCore core(station, {}, module);
    ASSERT_NE(core.module(), nullptr);
    EXPECT_FALSE(core.station().answers(30));
    const auto ask = [&](uint8_t unit, const char* pdu) {
        const Bytes request = rtuFrame(unit, hex(pdu));
        const Reply r = core.serve(Transport::Rtu, request, fixedStartMs() + 1000, "t");
        if (!r.frame) return std::string("none");
        EXPECT_TRUE(rtuCrcValid(*r.frame));
        return hexBytes(std::span(*r.frame).subspan(1, r.frame->size() - 3));
    };
    EXPECT_EQ(ask(30, "03 00 00 00 01"), "03 02 00 64");
    EXPECT_EQ(ask(1, "03 00 00 00 01"), "83 01");
    EXPECT_EQ(ask(1, "04 00 00 00 02"), "04 04 99 07 70 01");
    EXPECT_EQ(ask(30, "14 07 06 00 02 00 00 00 64"), "94 01");
    EXPECT_EQ(ask(2, "04 0b bb 00 01"), "04 02 00 05");
    EXPECT_EQ(ask(31, "03 00 00 00 01"), "none");
    core.setFaults({.busyEvery = 1});
    EXPECT_EQ(ask(30, "01 00 00 00 01"), "81 06");
    core.setFaults({.silentEvery = 1});
    EXPECT_EQ(ask(30, "01 00 00 00 01"), "none");
    core.setFaults({});
    // A broadcast reaches the station and the module.
    EXPECT_EQ(ask(0, "10 00 d0 00 01 02 00 07"), "none");
    EXPECT_EQ(core.station().reg(0xd0), 7);

    SlaveCore without(station, {});
    EXPECT_EQ(without.module(), nullptr);
    EXPECT_TRUE(without.station().answers(30));
}

// Who the module says it is: another maker's device, with its unit and serial number.
TEST(MeasuringModule, SaysWhoItIs) {
    MeasuringModule m = fixedModule();
    const Answer serverId = handleModuleRequest(m, kUnit, hex("11"));
    ServerId id;
    ASSERT_TRUE(parseServerId(serverId.pdu, id)) << hexBytes(serverId.pdu);
    EXPECT_EQ(id.id, (std::vector<uint8_t>{kUnit, static_cast<uint8_t>(UnitKind::measuringModule)}));
    EXPECT_TRUE(id.running);
    EXPECT_EQ(id.text, "Energy meter unit 30 serial 4.000300001");

    const Answer device = handleModuleRequest(m, kUnit, hex("2b 0e 02 00"));
    DeviceIdentity identity;
    ASSERT_TRUE(parseDeviceId(device.pdu, identity)) << hexBytes(device.pdu);
    EXPECT_EQ(identity.vendor, "Kestrel Metering");
    EXPECT_EQ(identity.productCode, "KM-300");
    EXPECT_EQ(identity.revision, "2.3");
    EXPECT_EQ(identity.vendorUrl, "http://www.kestrel-metering.example/");
    EXPECT_EQ(identity.productName, "Energy meter 4.000300001");
    EXPECT_EQ(identity.modelName, "KM-300 measuring module");
    EXPECT_EQ(hexBytes(handleModuleRequest(m, kUnit, hex("11 00")).pdu), "91 03");
}

} // namespace
} // namespace tarvolin::sim::test
