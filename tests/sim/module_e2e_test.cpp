// The engine's functions for devices other than the station against the simulator's measuring
// module, over Modbus TCP, over the pseudo-terminal and with RTU frames over TCP: each function
// as a workbench asks it, the fixed test values read and decoded in all four orders, and the
// exceptions the module gives.
#include "comm/function_codes.h"
#include "comm/identification.h"
#include "comm/link.h"
#include "comm/requests.h"
#include "comm/result_codes.h"
#include "sim/module_map.h"
#include "sim_lines.h"
#include "sim_peer.h"
#include "tests/support/test_times.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tarvolin::sim::test {
namespace {

constexpr uint8_t kUnit = kModuleUnit;

class ModuleE2e : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override {
        SimulatorOptions o = testOptions();
        o.pty = GetParam() == Line::Rtu;
        o.tcp = GetParam() == Line::Tcp;
        o.rtuTcp = GetParam() == Line::RtuOverTcp;
        sim = std::make_unique<Simulator>(o);
        std::string error;
        ASSERT_TRUE(sim->start(error)) << error;
        ASSERT_TRUE(openLine(link, *sim, GetParam()));
        link.setTimes(tarvolin::test::testTimes);
    }
    void TearDown() override {
        link.close();
        sim.reset();
    }

    // The number `registers` hold in `order`, read by the engine from the holding registers.
    uint64_t holdingNumber(uint16_t address, uint16_t registers, const char* order) {
        uint8_t bytes[8] = {};
        EXPECT_EQ(link.readRegisters(kUnit, fcReadHoldingRegisters, address, registers, bytes),
                  rcOk);
        return numberOf(bigEndianOf(std::span(bytes, 2u * registers), order));
    }

    ModbusLink link;
    std::unique_ptr<Simulator> sim;
};

TEST_P(ModuleE2e, EveryFunction) {
    uint8_t bits[1] = {0xEE};
    ASSERT_EQ(link.readBits(kUnit, fcReadCoils, 16, 4, bits), rcOk);
    EXPECT_EQ(bits[0], 0x0F); // the alarm enables
    ASSERT_EQ(link.writeSingleCoil(kUnit, 1, true), rcOk);
    const uint8_t relays[] = {0x0D}; // relays 1, 3 and 4
    ASSERT_EQ(link.writeMultipleCoils(kUnit, 0, 4, relays), rcOk);
    ASSERT_EQ(link.readBits(kUnit, fcReadCoils, 0, 4, bits), rcOk);
    EXPECT_EQ(bits[0], 0x0D);
    EXPECT_EQ(sim->withModule([](MeasuringModule& m) { return m.value(ModuleTable::coils, 1); }),
              0);

    // Alarm input 2 is on: the alarm is active until its enable is off.
    ASSERT_EQ(link.readBits(kUnit, fcReadDiscreteInputs, inputAlarm1 + 1, 4, bits), rcOk);
    EXPECT_EQ(bits[0], 0x09);
    ASSERT_EQ(link.writeSingleCoil(kUnit, coilAlarmEnable1 + 1, false), rcOk);
    const uint8_t noEnables[] = {0x00};
    ASSERT_EQ(link.writeMultipleCoils(kUnit, coilAlarmEnable1, 4, noEnables), rcOk);
    ASSERT_EQ(link.readBits(kUnit, fcReadDiscreteInputs, inputAlarmActive, 1, bits), rcOk);
    EXPECT_EQ(bits[0], 0x00);

    // Settings: single, multiple, and written and read in one.
    ASSERT_EQ(link.writeSingleRegister(kUnit, holdingCtRatio, 250), rcOk);
    const uint8_t setpoint[] = {0x00, 0x00, 0x41, 0x20}; // 10.0 kW, CDAB
    ASSERT_EQ(link.writeRegisters(kUnit, fcWriteMultipleRegisters, holdingPowerSetpoint, setpoint,
                                  2, 4),
              rcOk);
    const uint8_t demand[] = {0x00, 0x1E};
    uint8_t settings[8] = {};
    ASSERT_EQ(link.readWriteRegisters(kUnit, holdingCtRatio, 4, settings, holdingDemandInterval,
                                      1, demand),
              rcOk);
    EXPECT_EQ(hexBytes(std::span(settings, 8)), "00 fa 00 1e 00 00 41 20");
    ASSERT_EQ(link.readBits(kUnit, fcReadDiscreteInputs, inputPowerAboveSetpoint, 1, bits), rcOk);
    EXPECT_EQ(bits[0], 0x01);

    // The measured values, floats low word first: at CT ratio 250 some 110 A.
    uint8_t measured[2 * 19] = {};
    ASSERT_EQ(link.readRegisters(kUnit, fcReadInputRegisters, inputVoltageL1, 19, measured), rcOk);
    for (int phase = 0; phase < 3; ++phase) {
        const float volts =
            floatOf(static_cast<uint32_t>(numberOf(bigEndianOf(std::span(measured + 4 * phase, 4), "CDAB"))));
        const float amperes = floatOf(static_cast<uint32_t>(
            numberOf(bigEndianOf(std::span(measured + 12 + 4 * phase, 4), "CDAB"))));
        EXPECT_NEAR(volts, 230.0f, 3.1f) << phase;
        EXPECT_NEAR(amperes, 112.5f, 25.1f) << phase;
    }
    uint8_t energy[8] = {};
    ASSERT_EQ(link.readRegisters(kUnit, fcReadInputRegisters, inputEnergyImport, 4, energy), rcOk);
    EXPECT_GE(numberOf(bigEndianOf(std::span(energy, 8), "GHEFCDAB")), kStartEnergyWh);

    ServerId server;
    ASSERT_EQ(link.reportServerId(kUnit, server), rcOk);
    EXPECT_TRUE(server.running);
    EXPECT_EQ(server.text, "Energy meter unit 30 serial 4.000300001");
    DeviceIdentity identity;
    ASSERT_EQ(link.readDeviceIdentification(kUnit, DeviceIdRead::regular, 0, identity), rcOk);
    EXPECT_EQ(identity.vendor, "Kestrel Metering");
    EXPECT_EQ(identity.modelName, "KM-300 measuring module");
    EXPECT_FALSE(identity.moreFollows);
}

// The same numbers in each of the four orders, as a workbench reads them by their letters.
TEST_P(ModuleE2e, TheTestValuesInAllFourOrders) {
    const char* const orders32[] = {"ABCD", "CDAB", "BADC", "DCBA"};
    const char* const orders64[] = {"ABCDEFGH", "GHEFCDAB", "BADCFEHG", "HGFEDCBA"};
    for (uint16_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(orders32[i]);
        EXPECT_EQ(floatOf(static_cast<uint32_t>(
                      holdingNumber(holdingTestValues + 2 * i, 2, orders32[i]))),
                  1.0f);
        EXPECT_EQ(doubleOf(holdingNumber(holdingTestValues + 8 + 4 * i, 4, orders64[i])), -2.5);
        EXPECT_EQ(holdingNumber(holdingTestValues + 24 + 4 * i, 4, orders64[i]),
                  0x0102030405060708u);
    }
    // All of them in one read.
    uint8_t all[80] = {};
    ASSERT_EQ(link.readRegisters(kUnit, fcReadHoldingRegisters, holdingTestValues, 40, all), rcOk);
    EXPECT_EQ(hexBytes(std::span(all, 4)), "3f 80 00 00");
    EXPECT_EQ(hexBytes(std::span(all + 76, 4)), "04 03 02 01");
}

TEST_P(ModuleE2e, ExceptionsOfTheModule) {
    uint8_t buffer[256];
    std::memset(buffer, 0xEE, sizeof buffer);
    // Across the gaps of each table: illegal address.
    EXPECT_EQ(link.readBits(kUnit, fcReadCoils, 0, 20, buffer), rcException);
    EXPECT_EQ(link.readRegisters(kUnit, fcReadHoldingRegisters, 0, 13, buffer), rcException);
    EXPECT_EQ(link.readRegisters(kUnit, fcReadInputRegisters, 0, 20, buffer), rcException);
    EXPECT_EQ(link.writeSingleRegister(kUnit, holdingTestValues, 0), rcException);
    // A setting out of its range: illegal value.
    EXPECT_EQ(link.writeSingleRegister(kUnit, holdingCtRatio, 0), rcException);
    uint8_t ignored[8];
    const uint8_t zero[] = {0x00, 0x00};
    EXPECT_EQ(link.readWriteRegisters(kUnit, 0, 1, ignored, holdingDemandInterval, 1, zero),
              rcException);
    // No files: illegal function.
    uint16_t count = 0;
    EXPECT_EQ(link.readFileRecord(kUnit, fcReadFileRecord, 6, 2, 0, buffer, 10, &count),
              rcException);
    EXPECT_EQ(buffer[0], 0xEE);
    // Nothing of it changed.
    uint8_t ratio[2] = {};
    ASSERT_EQ(link.readRegisters(kUnit, fcReadHoldingRegisters, holdingCtRatio, 1, ratio), rcOk);
    EXPECT_EQ(hexBytes(std::span(ratio, 2)), "00 64");
    // Busy by fault, on the module as on the station.
    sim->setFaults({.busyEvery = 1});
    EXPECT_EQ(link.writeSingleCoil(kUnit, 0, true), rcBusy);
    sim->setFaults({});
    ASSERT_EQ(link.readBits(kUnit, fcReadCoils, 0, 1, buffer), rcOk);
    EXPECT_EQ(buffer[0], 0x00);
}

INSTANTIATE_TEST_SUITE_P(Transports, ModuleE2e,
                         ::testing::Values(Line::Tcp, Line::Rtu, Line::RtuOverTcp),
                         lineTestName);

// Without the module, its unit is silent; moved, it answers at its new unit.
TEST(ModuleE2eOptions, LeftOutOrMoved) {
    for (const std::optional<uint8_t> unit : {std::optional<uint8_t>{}, std::optional<uint8_t>{77}}) {
        SimulatorOptions o = testOptions();
        o.pty = false;
        o.moduleUnit = unit;
        Simulator sim(o);
        std::string error;
        ASSERT_TRUE(sim.start(error)) << error;
        ModbusLink link;
        ProtocolTimes times = tarvolin::test::testTimes;
        times.tcpAnswerMs = 50;
        link.setTimes(times);
        ASSERT_EQ(link.tcpConnect(("127.0.0.1:" + std::to_string(sim.tcpPort())).c_str()), 1);
        uint8_t ratio[2] = {};
        EXPECT_EQ(link.readRegisters(kUnit, fcReadHoldingRegisters, 0, 1, ratio), rcTimeout);
        if (unit) {
            EXPECT_EQ(link.readRegisters(*unit, fcReadHoldingRegisters, 0, 1, ratio), rcOk);
            EXPECT_EQ(hexBytes(std::span(ratio, 2)), "00 64");
        }
        link.close();
    }
}

} // namespace
} // namespace tarvolin::sim::test
