// The scanner against the station simulator over a pseudo-terminal and loopback TCP, and on a
// silent line.
#include "scan/scanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <string>

#include "comm/crc16.h"
#include "sim/simulator.h"
#include "support/pty_pair.h"

namespace tarvolin {
namespace {

std::unique_ptr<sim::Simulator> startSimulator(sim::SimulatorOptions options) {
    auto station = std::make_unique<sim::Simulator>(std::move(options));
    std::string error;
    EXPECT_TRUE(station->start(error)) << error;
    return station;
}

std::vector<uint8_t> unitsOf(const ScanOutcome& outcome) {
    std::vector<uint8_t> units;
    for (const FoundDevice& d : outcome.devices) units.push_back(d.unit);
    return units;
}

TEST(Scanner, FullSweepOfASerialLineFindsTheStationAndItsUnits) {
    sim::SimulatorOptions options;
    options.tcp = false;
    options.pty = true;
    options.station.virtualUnits = {2, 3};
    auto station = startSimulator(options);

    ScanRequest request;
    request.port = station->ptyPath();
    request.settings = {{19200, 0}};
    request.units = {1, 2, 3, 4};
    Scanner scanner;
    std::vector<ScanProgress> progress;
    size_t toldFound = 0;
    const ScanOutcome outcome = scanner.run(
        request, {[&](const ScanProgress& p) { progress.push_back(p); },
                  [&](const FoundDevice&) { ++toldFound; }});

    EXPECT_EQ(outcome.end, ScanEnd::finished);
    EXPECT_EQ(unitsOf(outcome), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(toldFound, 3u);
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress.back().done, 4u);
    EXPECT_EQ(progress.back().total, 4u);
    EXPECT_EQ(progress.back().found, 3u);
    EXPECT_EQ(progress.back().where, "19200 None");

    const FoundDevice& first = outcome.devices.front();
    EXPECT_EQ(first.verdict, ProbeVerdict::device);
    EXPECT_TRUE(first.stationIdentity);
    const uint16_t serialLow = station->withStation([](sim::Station& s) { return s.reg(0); });
    const uint16_t serialHigh = station->withStation([](sim::Station& s) { return s.reg(1); });
    const uint32_t serial = uint32_t{serialHigh} << 16 | serialLow;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%u.%09u", serial >> 28, serial & 0x0FFFFFFF);
    EXPECT_EQ(first.serialNumber, expected);
    ASSERT_EQ(outcome.settings.size(), 1u);
    EXPECT_EQ(outcome.settings[0].tally.probes, 4u);
    EXPECT_EQ(outcome.settings[0].tally.devices, 3u);
}

TEST(Scanner, FindMyStationHearsGarbageAtTheWrongSettingsAndStopsAtTheStation) {
    sim::SimulatorOptions options;
    options.tcp = false;
    options.pty = true;
    options.ptyLine = sim::LineSettings{9600, 2};
    options.stationUnits = {1, 5};
    auto station = startSimulator(options);

    ScanRequest request;
    request.port = station->ptyPath();
    const uint32_t rates[] = {9600, 19200};
    const uint8_t parities[] = {0, 2};
    // 19200 Even, 19200 None, 9600 Even, 9600 None.
    request.settings = settingsOrder(rates, parities);
    request.units = {1, 2, 3, 4, 5};
    request.mode = ScanMode::findStation;
    Scanner scanner;
    std::vector<std::string> tried;
    const ScanOutcome outcome =
        scanner.run(request, {[&](const ScanProgress& p) { tried.push_back(p.where); }, {}});

    EXPECT_EQ(outcome.end, ScanEnd::finished);
    EXPECT_EQ(tried, (std::vector<std::string>{"19200 Even", "19200 None", "9600 Even"}));
    ASSERT_EQ(outcome.devices.size(), 1u);
    const FoundDevice& found = outcome.devices[0];
    EXPECT_EQ(found.unit, 1);
    EXPECT_EQ(found.setting, (SerialSetting{9600, 2}));
    // The station answered both wrong settings with garbage, which no probe took for a device
    // (each setting's tally has it, unless a slow machine let it come after the probe's time).
    ASSERT_EQ(outcome.settings.size(), 4u);
    EXPECT_EQ(station->garbageBursts(), 2u);
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(outcome.settings[s].tally.devices, 0u) << s;
        EXPECT_LE(outcome.settings[s].tally.badFrames(), 1u) << s;
    }
    EXPECT_EQ(outcome.settings[2].tally.devices, 1u);

    // A full sweep at the right setting tells the two stations apart by what they say of
    // themselves.
    request.mode = ScanMode::fullSweep;
    request.settings = {{9600, 2}};
    const ScanOutcome sweep = scanner.run(request, {});
    ASSERT_EQ(unitsOf(sweep), (std::vector<uint8_t>{1, 2, 3, 4, 5})) << sweep.error;
    const FoundDevice& first = sweep.devices[0];
    const FoundDevice& fifth = sweep.devices[4];
    for (const FoundDevice* d : {&first, &fifth}) {
        EXPECT_TRUE(d->stationIdentity) << int(d->unit) << " " << verdictName(d->verdict) << " "
                                        << int(d->exceptionCode);
        EXPECT_TRUE(d->deviceId);
        EXPECT_TRUE(d->serverId);
        EXPECT_FALSE(d->vendor.empty());
        EXPECT_FALSE(d->firmware.empty());
    }
    EXPECT_NE(first.serialNumber, fifth.serialNumber);
    EXPECT_NE(first.serverText, fifth.serverText);
}

TEST(Scanner, UnitsBehindOneTcpAddressAndARangeOfAddresses) {
    sim::SimulatorOptions options;
    options.tcpHost = "127.0.0.3";
    options.tcpPort = 0;
    options.rtuTcp = true;
    options.rtuTcpHost = "127.0.0.3";
    options.station.virtualUnits = {2};
    auto station = startSimulator(options);
    const std::string port = std::to_string(station->tcpPort());

    Scanner scanner;
    ScanRequest gateway;
    gateway.transport = ScanTransport::modbusTcp;
    gateway.addresses = {"127.0.0.3:" + port};
    gateway.units = {1, 2, 3};
    gateway.identify = false;
    ScanOutcome outcome = scanner.run(gateway, {});
    EXPECT_EQ(outcome.end, ScanEnd::finished) << outcome.error;
    EXPECT_EQ(unitsOf(outcome), (std::vector<uint8_t>{1, 2}));

    // The same units through a serial device server (RTU frames over TCP).
    ScanRequest server = gateway;
    server.transport = ScanTransport::rtuOverTcp;
    server.addresses = {"127.0.0.3:" + std::to_string(station->rtuTcpPort())};
    server.identify = true;
    outcome = scanner.run(server, {});
    EXPECT_EQ(outcome.end, ScanEnd::finished) << outcome.error;
    ASSERT_EQ(unitsOf(outcome), (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(outcome.devices[0].stationIdentity);
    EXPECT_TRUE(outcome.devices[0].deviceId);

    // Nothing listens on the other addresses: their connects are refused.
    ScanRequest range = gateway;
    range.units = {1};
    range.parallel = 3;
    for (int last = 1; last <= 6; ++last)
        range.addresses.push_back("127.0.0." + std::to_string(last) + ":" + port);
    range.addresses.erase(range.addresses.begin());
    size_t steps = 0;
    outcome = scanner.run(range, {[&](const ScanProgress&) { ++steps; }, {}});
    EXPECT_EQ(outcome.end, ScanEnd::finished);
    ASSERT_EQ(outcome.devices.size(), 1u);
    EXPECT_EQ(outcome.devices[0].address, "127.0.0.3:" + port);
    EXPECT_EQ(steps, 6u);

    // One address the scanner cannot reach is a failed scan, said so.
    ScanRequest refused = gateway;
    refused.addresses = {"127.0.0.4:" + port};
    outcome = scanner.run(refused, {});
    EXPECT_EQ(outcome.end, ScanEnd::failed);
    EXPECT_NE(outcome.error.find("127.0.0.4"), std::string::npos);
}

// A device that answers unit 1's probe only once unit 2's probe is on the line: the late answer
// is neither unit 1's (its probe is over) nor unit 2's (it names unit 1), so neither is found.
TEST(Scanner, ALateAnswerIsNotTakenForTheNextUnits) {
    test::PtyPair line;
    ASSERT_TRUE(line.ok());
    std::thread device([&line] {
        std::vector<uint8_t> heard;
        std::vector<uint8_t> lateAnswer;
        for (;;) {
            pollfd p{line.master(), POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return;
            uint8_t bytes[64];
            const ssize_t n = read(line.master(), bytes, sizeof bytes);
            if (n <= 0) return;
            heard.insert(heard.end(), bytes, bytes + n);
            // Unit 2's probe (8 bytes after unit 1's): now unit 1's answer goes out.
            if (heard.size() >= 16 && heard[8] == 2) {
                const std::vector<uint8_t> answer =
                    withCrc({1, 4, 10, 0, 1, 0, 0x70, 0x26, 0x6C, 0x03, 0x12, 0x02, 0x01});
                (void)!write(line.master(), answer.data(), answer.size());
                return;
            }
        }
    });
    ScanRequest request;
    request.port = line.devicePath();
    request.settings = {{19200, 0}};
    request.units = {1, 2, 3};
    request.identify = false;
    Scanner scanner;
    const ScanOutcome outcome = scanner.run(request, {});
    device.join();
    EXPECT_EQ(outcome.end, ScanEnd::finished);
    EXPECT_TRUE(outcome.devices.empty()) << int(outcome.devices.front().unit);
    ASSERT_EQ(outcome.settings.size(), 1u);
    EXPECT_EQ(outcome.settings[0].tally.probes, 3u);
    EXPECT_EQ(outcome.settings[0].tally.devices, 0u);
    // Heard during unit 2's probe (unless a slow machine held it past that probe): bytes, but no
    // frame of unit 2.
    EXPECT_LE(outcome.settings[0].tally.garbage, 1u);
}

TEST(Scanner, CancelEndsASweepOfASilentLineAtOnce) {
    test::PtyPair line;
    ASSERT_TRUE(line.ok());
    ScanRequest request;
    request.port = line.devicePath();
    request.settings = {{9600, 2}, {19200, 2}};
    request.units = {1, 2, 3, 4, 5, 6, 7, 8};
    request.mode = ScanMode::findStation;
    Scanner scanner;
    std::vector<ScanProgress> progress;
    const ScanOutcome outcome = scanner.run(request, {[&](const ScanProgress& p) {
                                                          progress.push_back(p);
                                                          if (p.done == 3) scanner.cancel();
                                                      },
                                                      {}});
    EXPECT_EQ(outcome.end, ScanEnd::cancelled);
    EXPECT_TRUE(outcome.devices.empty());
    ASSERT_EQ(progress.size(), 3u);
    // Unit 1 at both settings first, then the others.
    EXPECT_EQ(progress[0].unit, 1);
    EXPECT_EQ(progress[0].where, "9600 Even");
    EXPECT_EQ(progress[1].unit, 1);
    EXPECT_EQ(progress[1].where, "19200 Even");
    EXPECT_EQ(progress[2].unit, 2);
    EXPECT_EQ(progress[2].total, 16u);
    EXPECT_GT(progress[0].leftMs, progress[2].leftMs);
}

} // namespace
} // namespace tarvolin
