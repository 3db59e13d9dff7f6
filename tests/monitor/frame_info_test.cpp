/*
 * Checks that Modbus frames are decoded into readable fields and that round-trip times are
 * summarised within a known error. Requests go through describeRequest, whose result feeds
 * functionName and startText; replies go to exceptionCode with their framing. The statistics are
 * compared with a sorted copy of the same samples, so the expected median comes from an
 * independent calculation.
 */
#include <gtest/gtest.h>

#include "monitor/frame_info.h"
#include "monitor/round_trip_stats.h"

#include <algorithm>
#include <random>
#include <vector>

namespace tarvolin {
namespace {

TEST(FrameInfo, ReadsWhatEachRequestIsAbout) {
    struct Case {
        std::vector<uint8_t> request;
        const char* function;
        // Text rather than a number, because a file request starts at a pair: file 3, record 12
        // gives "3/12".
        const char* start;
        uint16_t length;
    };
    const Case cases[] = {
        {{0x01, 0x04, 0x03, 0xE8, 0x00, 0x0A}, "Read Input Registers", "1000", 10},
        {{0x02, 0x10, 0x00, 0x10, 0x00, 0x02, 0x04, 1, 2, 3, 4}, "Write Multiple Registers", "16", 2},
        {{0x01, 0x14, 0x07, 0x06, 0x00, 0x03, 0x00, 0x0C, 0x00, 0x20}, "Read File Record", "3/12", 32},
        {{0x01, 0x15, 0x09, 0x06, 0x00, 0x05, 0x01, 0x00, 0x00, 0x01, 0xAB, 0xCD},
         "Write File Record", "5/256", 1},
        {{0x01, 0x06, 0x00, 0x05, 0x12, 0x34}, "Write Single Register", "5", 1},
        // The rest of Modbus: the start, and how many bits or registers (a read/write: those
        // read).
        {{0x11, 0x01, 0x00, 0x13, 0x00, 0x13}, "Read Coils", "19", 19},
        {{0x11, 0x02, 0x00, 0xC4, 0x00, 0x16}, "Read Discrete Inputs", "196", 22},
        {{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}, "Read Holding Registers", "107", 3},
        {{0x11, 0x05, 0x00, 0xAC, 0xFF, 0x00}, "Write Single Coil", "172", 1},
        {{0x11, 0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01}, "Write Multiple Coils", "19", 10},
        {{0x11, 0x17, 0x00, 0x03, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x03, 0x06, 0, 1, 0, 2, 0, 3},
         "Read/Write Multiple Registers", "3", 6},
        // Who a device is: no register, no quantity.
        {{0x07, 0x2B, 0x0E, 0x01, 0x00}, "Read Device Identification", "0", 0},
        {{0x07, 0x11}, "Report Server ID", "0", 0},
        // Garbage and truncated requests: what can be read is read, the rest stays 0.
        {{0x01, 0x41, 0xFF}, "Function 0x41", "0", 0},
        {{0x01, 0x14, 0x07}, "Read File Record", "0/0", 0},
        {{}, "Function 0x00", "0", 0},
    };
    for (const Case& c : cases) {
        const FrameInfo info = describeRequest(c.request);
        EXPECT_EQ(functionName(info.function), c.function);
        EXPECT_EQ(startText(info), c.start) << c.function;
        EXPECT_EQ(info.length, c.length) << c.function;
        // The empty request has no first byte to compare the unit with.
        if (!c.request.empty()) {
            EXPECT_EQ(info.unit, c.request[0]);
        }
    }
}

TEST(FrameInfo, FindsTheExceptionCodeOnEitherFraming) {
    // Unit, function, code, then two CRC bytes. 0x84 is function 0x04 with the high bit set, which
    // marks an exception.
    const std::vector<uint8_t> rtu = {0x01, 0x84, 0x02, 0xC2, 0xC1};
    // The seven-byte TCP header ends with the unit, so the function is at index 7 and the code at
    // index 8.
    const std::vector<uint8_t> tcp = {0, 1, 0, 0, 0, 3, 0x01, 0x84, 0x06};
    const std::vector<uint8_t> positive = {0x01, 0x04, 0x02, 0x00, 0x01, 0x78, 0xF0};
    EXPECT_EQ(exceptionCode(Framing::rtu, rtu), 2);
    EXPECT_EQ(exceptionCode(Framing::tcp, tcp), 6);
    EXPECT_EQ(exceptionCode(Framing::rtu, positive), -1);
    // Eight bytes still include the exception function but not its code, so the result is -1.
    EXPECT_EQ(exceptionCode(Framing::tcp, std::span<const uint8_t>(tcp).first(8)), -1);
    EXPECT_EQ(hexBytes(rtu), "01 84 02 C2 C1");
    EXPECT_EQ(hexBytes({}), "");
}

TEST(RoundTripStats, MedianIsCloseAndMinMaxAreExact) {
    std::mt19937 random(7);
    std::lognormal_distribution<double> spread(6.0, 1.5); // a few hundred µs, long tail
    for (const int n : {1, 2, 3, 1000, 100001}) {
        RoundTripStats stats;
        std::vector<uint32_t> values;
        for (int i = 0; i < n; ++i) {
            // Capped below UINT32_MAX, since converting a larger double to uint32_t is undefined.
            const uint32_t v = static_cast<uint32_t>(std::min(spread(random), 4.0e9));
            values.push_back(v);
            stats.add(v);
        }
        std::sort(values.begin(), values.end());
        // The lower median: two values give index 0, three give index 1, 1000 give index 499.
        const uint32_t trueMedian = values[(values.size() + 1) / 2 - 1];
        EXPECT_EQ(stats.min(), values.front());
        EXPECT_EQ(stats.max(), values.back());
        EXPECT_EQ(stats.count(), static_cast<uint64_t>(n));
        EXPECT_LE(stats.median(), trueMedian);
        // The median may fall short by at most 1/32: for 320 at least 310 is accepted. Below 32
        // the integer division gives 0, so it must be exact.
        EXPECT_GE(stats.median(), trueMedian - trueMedian / 32) << n;
    }
    RoundTripStats extremes;
    extremes.add(0);
    extremes.add(UINT32_MAX);
    EXPECT_EQ(extremes.median(), 0u);
    EXPECT_EQ(extremes.max(), UINT32_MAX);
    EXPECT_EQ(RoundTripStats{}.median(), 0u);
}

} // namespace
} // namespace tarvolin
