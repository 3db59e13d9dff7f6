// Whether the master's line matches the simulated station's, and the garbage it reads when not.
#include "comm/crc16.h"
#include "sim/line_match.h"

#include <gtest/gtest.h>

#include <termios.h>

namespace tarvolin::sim {
namespace {

// Checks how a master's terminal settings are compared with the station's line, how both are named
// in text, and what garbage a mismatch yields. A comparison ends in same, otherSpeed or
// otherFrame, with speed judged before the frame. Garbage has two parts, tested apart: its length
// comes from the speed ratio, its bytes from a seed.
TEST(LineMatch, SpeedWithinTwoPercentAndTheSameFrame) {
    struct Case {
        const char* what;
        TerminalLine master;
        LineSettings device;
        LineMatch expected;
    };
    // The 2 % limit lies between 19488 (ratio 1.015) and 19680 (1.025). Since even parity cannot
    // be seen on a pseudo-terminal, a master showing no parity also matches an even device.
    const Case cases[] = {
        {"19200 8N1", {CS8, 19200}, {19200, 0}, LineMatch::same},
        {"1.5 % fast", {CS8, 19488}, {19200, 0}, LineMatch::same},
        {"2.5 % fast", {CS8, 19680}, {19200, 0}, LineMatch::otherSpeed},
        {"half the speed", {CS8, 9600}, {19200, 0}, LineMatch::otherSpeed},
        {"speed by number", {CS8, 250000}, {250000, 0}, LineMatch::same},
        {"other speed and frame", {CS8 | PARENB, 9600}, {19200, 0}, LineMatch::otherSpeed},
        {"even at none", {CS8 | PARENB, 19200}, {19200, 0}, LineMatch::otherFrame},
        {"even", {CS8 | PARENB, 19200}, {19200, 2}, LineMatch::same},
        {"odd", {CS8 | PARENB | PARODD, 19200}, {19200, 1}, LineMatch::same},
        {"odd at even", {CS8 | PARENB | PARODD, 19200}, {19200, 2}, LineMatch::otherFrame},
        // A pseudo-terminal clears PARENB: odd shows as PARODD, even as none.
        {"odd on a pseudo-terminal", {CS8 | PARODD, 19200}, {19200, 1}, LineMatch::same},
        {"odd on a pseudo-terminal at none",
         {CS8 | PARODD, 19200},
         {19200, 0},
         LineMatch::otherFrame},
        {"even on a pseudo-terminal", {CS8, 19200}, {19200, 2}, LineMatch::same},
        {"two stop bits", {CS8 | CSTOPB, 19200}, {19200, 3}, LineMatch::same},
        {"two stop bits at none", {CS8 | CSTOPB, 19200}, {19200, 0}, LineMatch::otherFrame},
        {"even with two stop bits",
         {CS8 | PARENB | CSTOPB, 19200},
         {19200, 2},
         LineMatch::otherFrame},
        {"7 data bits", {CS7, 19200}, {19200, 0}, LineMatch::otherFrame},
        {"other flags do not count",
         {CS8 | CREAD | CLOCAL | HUPCL, 19200},
         {19200, 0},
         LineMatch::same},
    };
    for (const Case& c : cases) EXPECT_EQ(lineMatches(c.master, c.device), c.expected) << c.what;
}

TEST(LineMatch, ParityNames) {
    const char* names[] = {"none", "odd", "even", "2stop"};
    for (uint8_t i = 0; i < 4; ++i) {
        EXPECT_EQ(parityIndexNamed(names[i]), i);
        EXPECT_EQ(parityName(i), names[i]);
    }
    // Names are case-sensitive, and an unknown one gives no value rather than 0, which would mean
    // none.
    EXPECT_FALSE(parityIndexNamed("mark"));
    EXPECT_FALSE(parityIndexNamed("None"));
    EXPECT_EQ(lineText(LineSettings{9600, 2}), "9600 baud 8E1");
    // Plain CS8 may be even parity with its flag cleared, so the text names both. Odd with two
    // stop bits is none of the four known frames and becomes a question mark.
    EXPECT_EQ(lineText(TerminalLine{CS8, 9600}), "9600 baud 8N1 or 8E1");
    EXPECT_EQ(lineText(TerminalLine{CS8 | PARODD, 9600}), "9600 baud 8O1");
    EXPECT_EQ(lineText(TerminalLine{CS8 | CSTOPB | PARODD, 9600}), "9600 baud ?");
}

TEST(LineMatch, GarbageLengthFollowsTheSpeedRatio) {
    struct Case {
        std::size_t answer;
        uint32_t masterBaud;
        LineSettings device;
        std::size_t expected;
    };
    // The length is answer * master baud / device baud, rounded and at least 1. It is capped by
    // falling edges, at most one per two bits: 8 characters of 10 bits allow 40, of 11 bits 44.
    const Case cases[] = {
        {7, 19200, {19200, 2}, 7}, // other frame only: a byte for a byte
        {7, 9600, {19200, 0}, 4},  // 3.5, rounded
        {8, 9600, {19200, 0}, 4},
        {7, 300, {115200, 0}, 1}, // far too slow: still some
        {8, 38400, {19200, 0}, 16},
        {8, 115200, {9600, 0}, 40}, // 96 by the ratio, but 5 falling edges a character
        {8, 115200, {9600, 2}, 44}, // 11 bits a character
        {0, 19200, {19200, 0}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(garbageLength(c.answer, c.masterBaud, c.device), c.expected)
            << c.answer << " bytes, master " << c.masterBaud << ", device " << c.device.baud;
}

TEST(LineMatch, GarbageIsRepeatableAndNeverBeginsWithAFrame) {
    EXPECT_EQ(lineGarbage(32, 7), lineGarbage(32, 7));
    EXPECT_NE(lineGarbage(32, 7), lineGarbage(32, 8));
    EXPECT_EQ(lineGarbage(5, 3).size(), 5u);
    // Some 12 beginnings of random bytes in this many would have CRC 0; none may.
    for (uint32_t seed = 0; seed < 3000; ++seed) {
        const Bytes g = lineGarbage(256, seed);
        uint16_t crc = 0xFFFF;
        for (std::size_t i = 0; i < g.size(); ++i) {
            crc = crc16Update(crc, g[i]);
            // A CRC run over a frame and its own CRC ends at 0, so the running value tests every
            // beginning in one pass. Four bytes is the shortest frame: address, function and two
            // of CRC.
            if (i >= 3 && crc == 0) FAIL() << "seed " << seed << ": a frame of " << i + 1;
        }
    }
}

} // namespace
} // namespace tarvolin::sim
