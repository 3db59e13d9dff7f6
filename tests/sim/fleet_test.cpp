// A fleet of stations in one simulator, each on an address of its own, read and written by the
// program's engine over loopback: in-process, and the program started with --stations.
#include "comm/identification.h"
#include "comm/link.h"
#include "comm/result_codes.h"
#include "sim/module_map.h"
#include "sim/radio_network.h"
#include "sim/station_map.h"
#include "sim_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>

namespace tarvolin::sim::test {
namespace {

constexpr unsigned kFleet = 50;
constexpr uint16_t kLimitRegister = 208; // writable, 500 in every fresh station

struct Seen {
    uint32_t serial = 0;
    std::string productName; // Read Device Identification, object 4
};

// The station's serial number (registers 0 and 1, low word first) and its identification, as
// the engine reads them at `address`.
::testing::AssertionResult readStation(ModbusLink& link, const std::string& address, Seen& seen) {
    if (!link.connectionOpen() && link.tcpConnect(address.c_str()) != 1)
        return ::testing::AssertionFailure() << "cannot connect to " << address;
    uint8_t buf[256] = {};
    const ResultCode rc = link.readInputRegisters(kStationUnit, 4, 0, buf, 2, 4);
    if (rc != rcOk) return ::testing::AssertionFailure() << address << ": read result " << rc;
    seen.serial = static_cast<uint32_t>(buf[0] << 8 | buf[1]) |
                  static_cast<uint32_t>(buf[2] << 8 | buf[3]) << 16;
    std::vector<uint8_t> answer;
    DeviceIdentity id;
    if (link.exchange(buildReadDeviceId(kStationUnit, DeviceIdRead::regular), answer) != rcOk ||
        answer.size() < 2 || !parseDeviceId(std::span(answer).subspan(1), id))
        return ::testing::AssertionFailure() << address << ": no identification";
    seen.productName = id.productName;
    return ::testing::AssertionSuccess();
}

// The tests of one suite may run at once, each in a process of its own: each fleet has
// addresses of its own.
std::string fleetBaseOfThisTest() {
    static const std::pair<const char*, const char*> kBases[] = {
        {"EachStationAnswersOnItsOwnAddressAsItself", "127.77.0.1:15020"},
        {"AWriteStaysWithItsStation", "127.77.10.1:15020"},
        {"EachStationHasAModuleOfItsOwn", "127.77.20.1:15020"},
    };
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const auto& [test, base] : kBases)
        if (name == test) return base;
    ADD_FAILURE() << "no fleet addresses for " << name;
    return "127.77.30.1:15020";
}

class Fleet : public ::testing::Test {
protected:
    void SetUp() override {
        SimulatorOptions o;
        o.stations = kFleet;
        o.tcpBase = fleetBaseOfThisTest();
        sim = std::make_unique<Simulator>(o);
        std::string error;
        ASSERT_TRUE(sim->start(error)) << error;
    }
    std::unique_ptr<Simulator> sim;
};

TEST_F(Fleet, EachStationAnswersOnItsOwnAddressAsItself) {
    const std::vector<std::string>& addresses = sim->stationAddresses();
    ASSERT_EQ(addresses.size(), kFleet);
    EXPECT_EQ(addresses.front(), "127.77.0.1:15020");
    EXPECT_EQ(addresses.back(), "127.77.0.50:15020");

    // Every station connected at once, then read in turn, on the one serving loop.
    std::vector<std::unique_ptr<ModbusLink>> links;
    for (const std::string& address : addresses) {
        links.push_back(std::make_unique<ModbusLink>());
        ASSERT_EQ(links.back()->tcpConnect(address.c_str()), 1) << address;
    }
    std::vector<uint32_t> serials;
    for (unsigned i = 0; i < kFleet; ++i) {
        Seen seen;
        ASSERT_TRUE(readStation(*links[i], addresses[i], seen));
        EXPECT_EQ(seen.serial, stationIdentity(i).serial) << addresses[i];
        EXPECT_EQ(seen.serial, sim->withStation(i, [](Station& s) {
            return s.reg(0) | static_cast<uint32_t>(s.reg(1)) << 16;
        }));
        EXPECT_NE(seen.productName.find(deviceIdText(seen.serial)), std::string::npos)
            << seen.productName;
        serials.push_back(seen.serial);
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(std::adjacent_find(serials.begin(), serials.end()), serials.end());
}

TEST_F(Fleet, AWriteStaysWithItsStation) {
    const std::vector<std::string>& addresses = sim->stationAddresses();
    ModbusLink third;
    ModbusLink fourth;
    ASSERT_EQ(third.tcpConnect(addresses[2].c_str()), 1);
    ASSERT_EQ(fourth.tcpConnect(addresses[3].c_str()), 1);
    const uint8_t limit[] = {0x01, 0x23};
    ASSERT_EQ(third.writeRegisters(kStationUnit, 16, kLimitRegister, limit, 1, 2), rcOk);

    uint8_t buf[256] = {};
    ASSERT_EQ(third.readInputRegisters(kStationUnit, 4, kLimitRegister, buf, 1, 2), rcOk);
    EXPECT_EQ(hexBytes(std::span(buf, 2)), "01 23");
    ASSERT_EQ(fourth.readInputRegisters(kStationUnit, 4, kLimitRegister, buf, 1, 2), rcOk);
    EXPECT_EQ(hexBytes(std::span(buf, 2)), "01 f4");
    for (unsigned i : {0u, 2u, 3u, kFleet - 1})
        EXPECT_EQ(sim->withStation(i, [](Station& s) { return s.reg(kLimitRegister); }),
                  i == 2 ? 0x0123 : 500)
            << i;
}

// Each station has its measuring module at unit 30, with a serial number of its own, and a
// setting written to one module stays with it.
TEST_F(Fleet, EachStationHasAModuleOfItsOwn) {
    const std::vector<std::string>& addresses = sim->stationAddresses();
    ModbusLink first;
    ModbusLink last;
    ASSERT_EQ(first.tcpConnect(addresses.front().c_str()), 1);
    ASSERT_EQ(last.tcpConnect(addresses.back().c_str()), 1);
    ServerId firstId, lastId;
    ASSERT_EQ(first.reportServerId(kModuleUnit, firstId), rcOk);
    ASSERT_EQ(last.reportServerId(kModuleUnit, lastId), rcOk);
    EXPECT_NE(firstId.text, lastId.text);
    ASSERT_EQ(last.writeSingleRegister(kModuleUnit, holdingCtRatio, 400), rcOk);
    uint8_t ratio[2] = {};
    ASSERT_EQ(first.readRegisters(kModuleUnit, 3, holdingCtRatio, 1, ratio), rcOk);
    EXPECT_EQ(hexBytes(std::span(ratio, 2)), "00 64");
    EXPECT_EQ(sim->withModule(kFleet - 1, [](MeasuringModule& m) {
        return m.value(ModuleTable::holdingRegisters, holdingCtRatio);
    }),
              400);
}

// An address in use names the station and the address; the sockets opened before it are
// closed again, so the same fleet starts once the address is free.
TEST(FleetStart, AnAddressInUseIsNamedAndNothingIsLeftOpen) {
    SimulatorOptions blocking;
    blocking.tcpHost = "127.77.2.3";
    blocking.tcpPort = 15020;
    auto blocker = std::make_unique<Simulator>(blocking);
    std::string error;
    ASSERT_TRUE(blocker->start(error)) << error;

    SimulatorOptions o;
    o.stations = 10;
    o.tcpBase = "127.77.1.250:15020"; // stations 127.77.1.250 to 127.77.2.3
    Simulator fleet(o);
    EXPECT_FALSE(fleet.start(error));
    EXPECT_NE(error.find("station 9: cannot listen on 127.77.2.3:15020"), std::string::npos)
        << error;
    blocker.reset();
    ASSERT_TRUE(fleet.start(error)) << error;
    EXPECT_EQ(fleet.stationAddresses()[6], "127.77.2.0:15020");
    ModbusLink link;
    Seen seen;
    ASSERT_TRUE(readStation(link, fleet.stationAddresses()[9], seen));
    EXPECT_EQ(seen.serial, stationIdentity(9).serial);

    o.tcpBase = "127.255.255.250:15020";
    Simulator beyond(o);
    EXPECT_FALSE(beyond.start(error));
    EXPECT_NE(error.find("go beyond 127.255.255.254"), std::string::npos) << error;
}

// The program: prints the fleet's first and last address, answers there as those stations with
// the virtual units asked for, and stops on SIGTERM.
TEST(FleetProgram, ServesTheStationsItPrints) {
    const StartedProgram sim =
        startProgram(TARVOLIN_SIM_PROGRAM,
                     {"--stations", "3", "--tcp-base", "127.77.3.254:15021", "--units", "5"});
    ASSERT_GT(sim.pid, 0);
    const Bytes banner = readUntil(
        sim.out, [](const Bytes& in) { return std::find(in.begin(), in.end(), '\n') != in.end(); });
    EXPECT_EQ(std::string(banner.begin(), banner.end()),
              "Modbus TCP stations 3 on 127.77.3.254:15021 ... 127.77.4.0:15021\n");
    for (unsigned i : {0u, 2u}) {
        ModbusLink link;
        Seen seen;
        EXPECT_TRUE(readStation(link, i == 0 ? "127.77.3.254:15021" : "127.77.4.0:15021", seen));
        EXPECT_EQ(seen.serial, stationIdentity(i).serial);
        uint8_t buf[256] = {};
        EXPECT_EQ(link.readInputRegisters(5, 4, kModuleSerial, buf, 2, 4), rcOk) << i;
    }
    kill(sim.pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(sim.pid, &status, 0), sim.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(sim.out);
}

// The program started with a limit of open files: raised up to the hard limit when the fleet
// needs more, and a clear error when even that is too low.
TEST(FleetProgram, RaisesTheLimitOfOpenFilesOrSaysItIsTooLow) {
    struct Case {
        rlim_t soft;
        rlim_t hard;
        bool serves;
    };
    for (const Case c : {Case{100, 1000, true}, Case{100, 300, false}}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit limit{c.soft, c.hard};
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            if (setrlimit(RLIMIT_NOFILE, &limit) == 0)
                execl(TARVOLIN_SIM_PROGRAM, TARVOLIN_SIM_PROGRAM, "--stations", "200", "--tcp-base",
                      "127.77.5.1:15022", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        const Bytes first = readUntil(out[0], [](const Bytes& in) {
            return std::find(in.begin(), in.end(), '\n') != in.end();
        });
        const std::string text(first.begin(), first.end());
        if (c.serves) {
            EXPECT_EQ(text, "Modbus TCP stations 200 on 127.77.5.1:15022 ... 127.77.5.200:15022\n");
            kill(pid, SIGTERM);
        } else {
            EXPECT_NE(text.find("200 stations and 512 connections: "), std::string::npos) << text;
            EXPECT_NE(text.find("open files are needed, and the limit is 300"), std::string::npos)
                << text;
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.serves ? 0 : 1)) << status;
        close(out[0]);
    }
}

} // namespace
} // namespace tarvolin::sim::test
