// Request handling of the simulated station: request PDUs in, answer PDUs out.
#include "sim/modbus.h"
#include "sim/station_map.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

namespace tarvolin::sim::test {
namespace {

// One request to the station under test and the answer it must give. Both are PDUs as hex text,
// without unit address, MBAP header or CRC, since handleRequest works below the framing.
struct Case {
    const char* what;
    // In the table 1 is the station itself, 2 a virtual unit, 0 the broadcast address and 12 a
    // unit that is not there; the last two must stay silent.
    uint8_t unit;
    const char* request;
    const char* answer; // nullptr: no answer
};

// Run in order on one station: writes show in the reads after them.
const Case kCases[] = {
    {"station serial, low word first", 1, "04 00 00 00 02", "04 04 99 07 70 01"},
    {"clock registers", 1, "04 00 06 00 02", "04 04 65 39 20 fd"},
    {"gap between groups reads zero", 1, "04 00 42 00 04", "04 08 00 00 00 00 00 00 00 00"},
    {"last registers of the map", 1, "04 52 06 00 02", "04 04 00 00 00 00"},
    {"read past 20999", 1, "04 52 07 00 02", "84 02"},
    {"quantity 0", 1, "04 00 00 00 00", "84 03"},
    {"quantity 126", 1, "04 00 00 00 7e", "84 03"},
    {"truncated read", 1, "04 00 00", "84 03"},
    {"read with trailing byte", 1, "04 00 00 00 01 00", "84 03"},
    {"unknown function", 1, "03 00 00 00 01", "83 01"},
    {"function code with high bit", 1, "ab 0e 01 00", "ab 01"},
    {"absent virtual unit", 12, "04 0b b8 00 01", nullptr},
    {"broadcast read", 0, "04 00 00 00 01", nullptr},
    {"virtual unit module type", 2, "04 0b bb 00 01", "04 02 00 05"},
    {"virtual unit read past 3021", 2, "04 0b cc 00 03", "84 02"},
    {"virtual unit outside its ranges", 2, "04 0f a0 00 01", "84 02"},
    {"write alarm limit", 1, "10 00 d0 00 01 02 01 23", "10 00 d0 00 01"},
    {"alarm limit reads back", 1, "04 00 d0 00 01", "04 02 01 23"},
    {"write read-only serial", 1, "10 00 00 00 01 02 00 01", "90 02"},
    {"write into a gap", 1, "10 00 42 00 01 02 00 01", "90 02"},
    {"byte count not 2 x quantity", 1, "10 00 d0 00 01 04 00 01 00 02", "90 03"},
    {"byte count beyond the data", 1, "10 00 d0 00 02 04 00 01", "90 03"},
    {"invalid date", 1, "10 00 07 00 01 02 20 e0", "90 03"},
    {"virtual digital output", 2, "10 0b ca 00 01 02 00 01", "10 0b ca 00 01"},
    {"digital output reads back", 2, "04 0b ca 00 01", "04 02 00 01"},
    {"virtual request with handshake", 2, "10 13 88 00 04 08 00 07 00 05 00 06 55 aa",
     "10 13 88 00 04"},
    {"virtual answer block", 2, "04 13 92 00 07",
     "04 0e 55 aa 00 07 00 07 00 05 00 06 00 0b 01 04"},
    {"file read from a virtual unit", 2, "14 07 06 00 02 00 00 00 64", "94 02"},
    {"file that does not exist", 1, "14 07 06 00 05 00 00 00 64", "94 02"},
    {"reference type 5", 1, "14 07 05 00 02 00 00 00 64", "94 02"},
    {"console record 1", 1, "14 07 06 00 02 00 01 00 64", "94 02"},
    {"record number above 9999", 1, "14 07 06 00 02 27 10 00 01", "94 02"},
    {"byte count not matching", 1, "14 08 06 00 02 00 00 00 64", "94 03"},
    {"sub-request cut short", 1, "14 05 06 00 02 00 00", "94 03"},
    {"answer would exceed a PDU", 1, "14 0e 06 00 02 00 00 00 64 06 00 03 00 00 00 64", "94 03"},
    {"record length 0", 1, "14 07 06 00 02 00 00 00 00", "94 03"},
    {"write record data cut short", 1, "15 0b 06 00 02 00 00 00 03 41 42 43 44", "95 03"},
    {"remote record shorter than 8 bytes", 1, "15 0b 06 00 04 00 00 00 02 01 02 03 04", "95 03"},
};

TEST(RequestHandler, AnswersInOrder) {
    // One station serves the whole table, so a row may rest on an earlier one: "alarm limit reads
    // back" finds 0x0123 only because the write before it was carried out. Keep such pairs in
    // order when adding rows.
    Station station(fixedConfig());
    for (const Case& c : kCases) {
        const Answer a = handleRequest(station, c.unit, hex(c.request));
        if (!c.answer) {
            EXPECT_TRUE(a.silent) << c.what;
            // A null answer must not get to hex() below, which would build a std::string from it.
            continue;
        }
        EXPECT_FALSE(a.silent) << c.what;
        // Compared as text, so that a failure prints both PDUs readably.
        EXPECT_EQ(hexBytes(a.pdu), hexBytes(hex(c.answer))) << c.what;
    }
}

TEST(RequestHandler, LargestReadsFillTheAnswer) {
    Station station(fixedConfig());
    // 0x7d asks for 125 registers, the largest quantity accepted (the table has 126 refused): 250
    // data bytes after function code and byte count.
    const Answer main = handleRequest(station, 1, hex("04 00 00 00 7d"));
    // Asserted, not expected, because the next line indexes into the PDU.
    ASSERT_EQ(main.pdu.size(), 2u + 250u);
    EXPECT_EQ(main.pdu[1], 250);
    // 0x1b is 27 registers from 5000 on, so 54 data bytes, here from virtual unit 11.
    const Answer exchange = handleRequest(station, 11, hex("04 13 88 00 1b"));
    EXPECT_EQ(exchange.pdu.size(), 2u + 54u);
}

TEST(RequestHandler, BroadcastWriteIsCarriedOutSilently) {
    Station station(fixedConfig());
    // A broadcast has no answer to check, so the register itself shows that the write took effect.
    EXPECT_TRUE(handleRequest(station, 0, hex("10 00 d1 00 01 02 02 00")).silent);
    EXPECT_EQ(station.reg(0xd1), 0x0200);
}

// The clock: registers 6 and 7 set it, and it runs on from there.
TEST(RequestHandler, ClockRegistersSetTheClock) {
    Station station(fixedConfig());
    // 31.12.2023 23:59:58: time 43199, date (23 << 9) | (12 << 5) | 31 = 0x2f9f.
    const Answer a = handleRequest(station, 1, hex("10 00 06 00 02 04 a8 bf 2f 9f"));
    ASSERT_EQ(hexBytes(a.pdu), "10 00 06 00 02");
    // The time register counts steps of two seconds since midnight: 23:59:58 is 86398 s, halved
    // 43199.
    EXPECT_EQ(station.reg(6), 43199);
    EXPECT_EQ(station.reg(7), 0x2f9f);

    // advanceTo takes a moment on the scale of the configured start, not of the clock just set.
    // The 4 seconds passed carry 23:59:58 over midnight, month and year to 00:00:02.
    station.advanceTo(fixedStartMs() + 4000);
    const CivilTime t = civilFromUtcMs(station.stationTimeMs());
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.second, 2);
    // Two seconds after midnight is one step.
    EXPECT_EQ(station.reg(6), 1);
    EXPECT_EQ(station.reg(7), (24 << 9) | (1 << 5) | 1);
}

TEST(RequestHandler, UpdateControlRunsAnUpdate) {
    Station station(fixedConfig());
    ASSERT_EQ(hexBytes(handleRequest(station, 1, hex("10 00 46 00 01 02 00 01")).pdu),
              "10 00 46 00 01");
    // The high byte holds the state, 1 while running and 2 when finished; the low byte holds the
    // percentage, so 0x0132 below is running at 0x32 = 50.
    EXPECT_EQ(station.reg(regUpdateStatus), 0x0100);
    station.advanceTo(fixedStartMs() + 4000);
    EXPECT_EQ(station.reg(regUpdateStatus), 0x0132); // 50 %
    // The control register keeps its 1 while the update runs and falls back to 0 once it is
    // finished.
    EXPECT_EQ(station.reg(regUpdateControl), 1);
    station.advanceTo(fixedStartMs() + 9000);
    EXPECT_EQ(station.reg(regUpdateStatus), 0x0200);
    EXPECT_EQ(station.reg(regUpdateControl), 0);

    std::string log;
    // The same request is repeated and the texts joined, so it does not matter which answer brings
    // which entry. An answer without record data adds just a line break.
    for (int i = 0; i < 20; ++i)
        log += recordText(handleRequest(station, 1, readFileRequest(fileLog, 100))) + "\n";
    EXPECT_NE(log.find("Update started"), std::string::npos) << log;
    EXPECT_NE(log.find("Update finished"), std::string::npos) << log;
}

TEST(RequestHandler, LivingValuesMove) {
    Station station(fixedConfig());
    // Counter module 1, first counter (registers 2306-2307), counts every 2 s.
    const uint32_t before = station.reg(2306) | station.reg(2307) << 16;
    station.advanceTo(fixedStartMs() + 60'000);
    // Low word first, as with the serial number. The unsigned difference stays right even if the
    // counter wraps: 60 s at one count every 2 s gives 30.
    const uint32_t after = station.reg(2306) | station.reg(2307) << 16;
    EXPECT_EQ(after - before, 30u);
    EXPECT_NE(station.reg(regModuleCount), 0);
    EXPECT_EQ(station.reg(regRepeaterCount), 3);
}

} // namespace
} // namespace tarvolin::sim::test
