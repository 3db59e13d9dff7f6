/*
 * Checks the rules a scan follows, without opening a port or a connection. They cover the order in
 * which settings and units are tried, how long a probe waits, what its answer says about the unit,
 * how typed unit ids and address ranges are read, and how the remaining time is estimated.
 * Expected values are worked out by hand in the tables, so a changed rule shows up as a changed
 * number or order.
 */
#include "scan/scan_rules.h"

#include <gtest/gtest.h>

#include "comm/crc16.h"

namespace tarvolin {
namespace {

TEST(ScanOrder, SettingsComeMostLikelyFirst) {
    // 9600 is given twice and must come out once, and parity 7 must be dropped: six rates with
    // three parities make the 18 settings expected. Neither list is in the expected order, so
    // passing the input through would fail.
    const uint32_t rates[] = {1200, 115200, 9600, 19200, 250000, 38400, 9600};
    const uint8_t parities[] = {0, 1, 2, 7};
    const std::vector<SerialSetting> order = settingsOrder(rates, parities);
    const std::vector<SerialSetting> expected = {
        {19200, 2},  {19200, 0},  {19200, 1},  {9600, 2},   {9600, 0},   {9600, 1},
        {38400, 2},  {38400, 0},  {38400, 1},  {115200, 2}, {115200, 0}, {115200, 1},
        {1200, 2},   {1200, 0},   {1200, 1},   {250000, 2}, {250000, 0}, {250000, 1},
    };
    EXPECT_EQ(order, expected);
}

TEST(ScanOrder, FindStationTriesUnitOneEverywhereFirstAndFullSweepKeepsToASetting) {
    // Unit 1 is deliberately not first: a full sweep must keep the order as given, while finding a
    // station must pull unit 1 to the front and leave 3 before 2.
    const uint8_t units[] = {3, 1, 2};
    struct Case {
        ScanMode mode;
        std::vector<std::pair<size_t, uint8_t>> steps;
    } cases[] = {
        {ScanMode::findStation, {{0, 1}, {1, 1}, {0, 3}, {0, 2}, {1, 3}, {1, 2}}},
        {ScanMode::fullSweep, {{0, 3}, {0, 1}, {0, 2}, {1, 3}, {1, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<size_t, uint8_t>> got;
        for (const ProbeStep& s : probeOrder(c.mode, 2, units)) got.emplace_back(s.setting, s.unit);
        EXPECT_EQ(got, c.steps) << (c.mode == ScanMode::findStation ? "find" : "full");
    }
    // Without unit 1 among them, finding a station goes setting by setting.
    const uint8_t noOne[] = {5, 6};
    const auto steps = probeOrder(ScanMode::findStation, 2, noOne);
    // Stops the test here if the count is wrong, as the next lines index into the steps.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[1].setting, 0u);
    EXPECT_EQ(steps[1].unit, 6);
}

// The time-out is the answer's time on the wire rounded up to whole milliseconds, plus the quiet
// time, plus the latency: 9 + 2 + 50 = 61 in the first case. At 115200 the quiet time is still 2,
// although 35000/115200 + 1 gives 1 in whole numbers, so it has a lower bound.
TEST(ScanTimes, ProbeTimeOutFollowsRateFrameAndLatency) {
    struct Case {
        SerialSetting setting;
        size_t answerBytes;
        uint32_t latencyMs;
        uint32_t timeoutMs;
    } cases[] = {
        // 15 bytes * 11 bits / 19200 = 8.59 ms -> 9, quiet 2, latency 50
        {{19200, 2}, 15, 50, 61},
        // 10 bits a character with no parity: 7.81 ms -> 8
        {{19200, 0}, 15, 50, 60},
        // 1200 Even: 137.5 ms -> 138, quiet 35000/1200 + 1 = 30
        {{1200, 2}, 15, 50, 218},
        // 115200: 1.43 ms -> 2, quiet 2
        {{115200, 1}, 15, 10, 14},
        // the longest identification answer at 9600 None: 266.7 -> 267, quiet 4
        {{9600, 0}, 256, 50, 321},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probeTimeoutMs(c.setting, c.answerBytes, c.latencyMs), c.timeoutMs)
            << settingText(c.setting) << " " << c.answerBytes;
    // A silent probe at 19200 Even: quiet 2 ms, 8 bytes on the wire 4.584 ms, time-out 61 ms.
    EXPECT_EQ(silentProbeCostUs({19200, 2}, 50), 2000u + 4584u + 61000u);
    EXPECT_EQ(tcpProbeTimeoutMs(50), 300u);
}


TEST(ScanVerdict, WhatCountsAsADevice) {
    // A read of five registers by unit 7: ten data bytes behind three of header, and two of CRC
    // make the 15 bytes used in the time-out cases.
    const auto positive = withCrc({7, 4, 10, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5});
    auto corrupted = positive;
    // Just the CRC is damaged; unit, function and data still look right, which tells a bad CRC
    // from garbage.
    corrupted.back() ^= 0xFF;
    // Line noise ahead of a good frame must not hide the device, so the frame has to be found
    // inside the answer.
    std::vector<uint8_t> noisyThenPositive = {0x00, 0xFF, 0x13};
    noisyThenPositive.insert(noisyThenPositive.end(), positive.begin(), positive.end());
    // Function 0x84 is 4 with the exception bit 0x80 set. Codes 10 and 11 come from a gateway, not
    // from the unit asked for, so they do not prove a device. On a time-out the bytes decide: some
    // make it garbage, none make it silent.
    struct Case {
        const char* what;
        ResultCode result;
        std::vector<uint8_t> answer;
        Framing framing;
        ProbeVerdict verdict;
        uint8_t exception;
    } cases[] = {
        {"positive", rcOk, positive, Framing::rtu, ProbeVerdict::device, 0},
        {"noise then positive", rcOk, noisyThenPositive, Framing::rtu, ProbeVerdict::device, 0},
        {"illegal function", rcException, withCrc({7, 0x84, 1}), Framing::rtu,
         ProbeVerdict::deviceException, 1},
        {"illegal address", rcException, withCrc({7, 0x84, 2}), Framing::rtu,
         ProbeVerdict::deviceException, 2},
        {"illegal value", rcException, withCrc({7, 0x84, 3}), Framing::rtu,
         ProbeVerdict::deviceException, 3},
        {"device failure", rcException, withCrc({7, 0x84, 4}), Framing::rtu,
         ProbeVerdict::deviceException, 4},
        {"busy", rcBusy, withCrc({7, 0x84, 6}), Framing::rtu, ProbeVerdict::deviceException, 6},
        {"gateway path", rcException, {7, 0x84, 10}, Framing::tcp, ProbeVerdict::gateway, 10},
        {"gateway target", rcException, {7, 0x84, 11}, Framing::tcp, ProbeVerdict::gateway, 11},
        {"gateway target on RTU", rcException, withCrc({7, 0x84, 11}), Framing::rtu,
         ProbeVerdict::gateway, 11},
        {"tcp device", rcOk, {7, 4, 10, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5}, Framing::tcp,
         ProbeVerdict::device, 0},
        {"bad CRC", rcCrcError, corrupted, Framing::rtu, ProbeVerdict::badCrc, 0},
        {"garbage", rcWrongResponse, {0x55, 0xAA, 0x01}, Framing::rtu, ProbeVerdict::garbage, 0},
        {"garbage to the time-out", rcTimeout, {0xF0}, Framing::rtu, ProbeVerdict::garbage, 0},
        {"silence", rcTimeout, {}, Framing::rtu, ProbeVerdict::silent, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judgeProbe(7, 4, c.result, c.answer, c.framing), c.verdict) << c.what;
        EXPECT_EQ(probeExceptionCode(7, 4, c.answer, c.framing), c.exception) << c.what;
    }
    EXPECT_TRUE(isDevice(ProbeVerdict::deviceException));
    EXPECT_FALSE(isDevice(ProbeVerdict::gateway));
    EXPECT_FALSE(isDevice(ProbeVerdict::badCrc));

    SettingTally tally;
    for (const ProbeVerdict v : {ProbeVerdict::garbage, ProbeVerdict::badCrc, ProbeVerdict::garbage,
                                 ProbeVerdict::silent, ProbeVerdict::gateway})
        tally.count(v);
    EXPECT_EQ(tally.probes, 5u);
    // Two garbage answers and one bad CRC. The silent probe and the gateway's answer count as
    // probes but not as bad frames.
    EXPECT_EQ(tally.badFrames(), 3u);
    EXPECT_EQ(tally.devices, 0u);
}

TEST(ScanInput, UnitIdsAndAddressRanges) {
    struct UnitCase {
        const char* text;
        std::vector<uint8_t> units; // empty: refused
        // Counted from 1, at the start of the part refused: in "1-248" it is 3, where 248 begins.
        size_t errorAt;
    } unitCases[] = {
        {"1-3", {1, 2, 3}, 0},
        {"5, 1-2,5", {5, 1, 2}, 0},
        {"247", {247}, 0},
        {"0", {}, 1},
        {"1-248", {}, 3},
        {"3-1", {}, 3},
        {"1,,2", {}, 3},
        {"1;2", {}, 2},
        {"", {}, 1},
    };
    // Accepted ids keep the order typed and lose repeats, so "5, 1-2,5" gives 5, 1, 2.
    for (const UnitCase& c : unitCases) {
        std::vector<uint8_t> units;
        size_t errorAt = 0;
        EXPECT_EQ(parseUnitIds(c.text, units, errorAt), !c.units.empty()) << c.text;
        if (c.units.empty()) {
            EXPECT_EQ(errorAt, c.errorAt) << c.text;
        } else {
            EXPECT_EQ(units, c.units) << c.text;
        }
    }

    std::vector<std::string> addresses;
    std::string error;
    ASSERT_TRUE(expandAddressRange("127.0.0.10-12", addresses, error));
    EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.10:502", "127.0.0.11:502",
                                                    "127.0.0.12:502"}));
    ASSERT_TRUE(expandAddressRange("10.0.0.7:1502", addresses, error));
    // The vector still held three addresses from the call before, so the function must replace its
    // contents, not append.
    EXPECT_EQ(addresses, std::vector<std::string>{"10.0.0.7:1502"});
    for (const char* bad : {"10.0.0", "10.0.0.7-3", "10.0.0.300", "10.0.0.7:0", "10.0.0.7:x",
                            "host", "10.0.0.7-8-9"}) {
        EXPECT_FALSE(expandAddressRange(bad, addresses, error)) << bad;
        // The error must quote the refused text.
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

TEST(ScanTimes, TimeLeftScalesThePlanByHowItHasGone) {
    // The plan is in microseconds and the result in milliseconds. With nothing done yet there is
    // no pace to scale by, so the plan stands as it is.
    EXPECT_EQ(timeLeftMs(10'000'000, 0, 0), 10'000u);
    // Half as fast as planned on a silent line would be slower than a silent line: never above.
    EXPECT_EQ(timeLeftMs(10'000'000, 1'000'000, 2'000'000), 10'000u);
    // Answers came quickly: a quarter of the plan.
    EXPECT_EQ(timeLeftMs(10'000'000, 4'000'000, 1'000'000), 2'500u);
}

} // namespace
} // namespace tarvolin
