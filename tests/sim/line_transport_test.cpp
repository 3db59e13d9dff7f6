// The pseudo-terminal answers only a program that has set its line as the station runs it; at
// other settings the program reads garbage. Modbus TCP is not concerned. (Even parity is not
// among the cases: a pseudo-terminal does not keep it, see line_match.h.)
#include "sim/line_match.h"
#include "sim_peer.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

namespace tarvolin::sim::test {
namespace {

Bytes rtu(const std::string& text) {
    const Bytes frame = hex(text);
    return rtuFrame(frame[0], std::span(frame).subspan(1));
}

TEST(LineSettingsAtThePty, ProperAnswerOnlyAtTheStationsSettings) {
    SimulatorOptions options = testOptions();
    options.ptyLine = LineSettings{250000, 0}; // a rate outside the standard list
    Simulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    const int term = openTerminal(sim.ptyPath());
    ASSERT_GE(term, 0);

    const Bytes request = rtu("01 04 00 08 00 01");
    const Bytes proper = rtu("01 04 02 00 18");
    struct Case {
        const char* what;
        uint32_t baud;
        uint8_t parityIndex;
        std::size_t garbage; // 0: the proper answer
    };
    const Case cases[] = {
        {"the station's settings, speed by number", 250000, 0, 0},
        {"7.8 % slow", 230400, 0, 6},
        {"same speed, odd parity", 250000, 1, 7},
        {"far too slow: a byte all the same", 9600, 0, 1},
        {"two stop bits", 250000, 3, 7},
        {"the station's settings again", 250000, 0, 0},
    };
    unsigned bursts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(setTerminalLine(term, c.baud, c.parityIndex));
        ASSERT_TRUE(sendAll(term, request));
        const std::size_t want = c.garbage == 0 ? proper.size() : c.garbage;
        const Bytes got = readUntil(term, [&](const Bytes& in) { return in.size() >= want; });
        if (c.garbage == 0) {
            EXPECT_EQ(hexBytes(got), hexBytes(proper));
            continue;
        }
        ++bursts;
        ASSERT_EQ(got.size(), c.garbage);
        EXPECT_EQ(got, lineGarbage(c.garbage, bursts));
        for (std::size_t n = 4; n <= got.size(); ++n)
            EXPECT_FALSE(rtuCrcValid(std::span(got).first(n))) << n;
    }
    EXPECT_EQ(sim.garbageBursts(), bursts);
    close(term);

    // The terminal's settings do not reach Modbus TCP.
    const int tcp = connectTcp(sim.tcpPort());
    ASSERT_GE(tcp, 0);
    ASSERT_TRUE(sendAll(tcp, hex("00 01 00 00 00 06 01 04 00 08 00 01")));
    EXPECT_EQ(hexBytes(readMbap(tcp)), "00 01 00 00 00 05 01 04 02 00 18");
    close(tcp);
}

} // namespace
} // namespace tarvolin::sim::test
