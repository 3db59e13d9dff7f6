// Who each unit says it is: Read Device Identification (43/14) and Report Server ID (17), for
// the station and its virtual units, and for several stations on one line.
#include "regmap/tables.h"
#include "sim/framing.h"
#include "sim/slave.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

namespace tarvolin::sim::test {
namespace {

// Checks the identity that simulated units report, first by handing requests straight to one
// station, then by sending RTU frames to a slave that runs three stations on one line. Expected
// answers are built byte by byte from the object texts and compared as hex text, so that a
// mismatch can be read in the test output. The second half also checks which station owns the
// virtual units, and that a write changes the addressed station while a broadcast changes them
// all.
constexpr const char* kVendor = "Tarvolin Radio Systems";
constexpr const char* kUrl = "http://www.tarvolin.example/";

struct Object {
    uint8_t id;
    std::string text;
};

// A Read Device Identification answer: conformity 0x82, nothing more follows.
std::string identification(uint8_t code, const std::vector<Object>& objects) {
    // After the two zero bytes (nothing follows, next object 0) comes the object count, then id,
    // length and text for each object. Product TVM-500 alone gives 01 01 07 and its seven
    // characters.
    Bytes pdu{0x2b, 0x0e, code, 0x82, 0x00, 0x00, static_cast<uint8_t>(objects.size())};
    for (const Object& o : objects) {
        pdu.push_back(o.id);
        pdu.push_back(static_cast<uint8_t>(o.text.size()));
        pdu.insert(pdu.end(), o.text.begin(), o.text.end());
    }
    return hexBytes(pdu);
}

std::string serverId(uint8_t unit, uint8_t type, const std::string& text) {
    // The byte count covers unit, type, the run indicator 0xff and the text, but not itself. The
    // 49 characters of station 1 give 52, or 0x34.
    Bytes pdu{0x11, static_cast<uint8_t>(3 + text.size()), unit, type, 0xff};
    pdu.insert(pdu.end(), text.begin(), text.end());
    return hexBytes(pdu);
}

// Ids equal positions here, and objects() relies on that. The basic stream is 0 to 2, the regular
// stream 0 to 5.
const std::vector<Object> kStationObjects = {
    {0, kVendor},
    {1, "TRS-700"},
    {2, "3.18"},
    {3, kUrl},
    {4, "Radio receiving station 7.000104711"},
    {5, "TRS-700 receiving station"},
};

// Both ends are included, hence the + 1: objects(2, 2) is the revision alone. The last index must
// not exceed 5.
std::vector<Object> objects(std::size_t first, std::size_t last) {
    return {kStationObjects.begin() + static_cast<std::ptrdiff_t>(first),
            kStationObjects.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

struct Case {
    const char* what;
    uint8_t unit;
    const char* request;
    std::string answer; // empty: no answer
};

TEST(Identity, StationAndVirtualUnitsTellWhoTheyAre) {
    // An object outside the stream restarts a stream at 0, but is exception 2 when asked for
    // singly with code 4. Wrong lengths and read codes give exception 3, another MEI type
    // exception 1. The first byte is then the function code with bit 7 set: 2b becomes ab, 11
    // becomes 91. Extended access echoes its code 3 although it carries the regular objects.
    const Case cases[] = {
        {"basic stream", 1, "2b 0e 01 00", identification(1, objects(0, 2))},
        {"regular stream", 1, "2b 0e 02 00", identification(2, kStationObjects)},
        {"basic stream from object 2", 1, "2b 0e 01 02", identification(1, objects(2, 2))},
        {"regular stream from object 4", 1, "2b 0e 02 04", identification(2, objects(4, 5))},
        {"stream from an object outside it starts at 0", 1, "2b 0e 01 04",
         identification(1, objects(0, 2))},
        {"extended asked, regular given", 1, "2b 0e 03 00", identification(3, kStationObjects)},
        {"one object", 1, "2b 0e 04 04", identification(4, objects(4, 4))},
        {"one object unknown", 1, "2b 0e 04 06", "ab 02"},
        {"one object far off", 1, "2b 0e 04 80", "ab 02"},
        {"read code 0", 1, "2b 0e 00 00", "ab 03"},
        {"read code 5", 1, "2b 0e 05 00", "ab 03"},
        {"another MEI type", 1, "2b 0d 01 00", "ab 01"},
        {"MEI type alone", 1, "2b 0e", "ab 03"},
        {"request cut short", 1, "2b 0e 01", "ab 03"},
        {"request too long", 1, "2b 0e 01 00 00", "ab 03"},
        {"function code alone", 1, "2b", "ab 03"},
        {"virtual unit product", 2, "2b 0e 04 01", identification(4, {{1, "TVM-500"}})},
        {"virtual unit revision from register 3020", 2, "2b 0e 04 02",
         identification(4, {{2, "1.4"}})},
        {"virtual unit name with its serial", 3, "2b 0e 04 04",
         identification(4, {{4, "Virtual module 5.000500003"}})},
        {"virtual unit model", 3, "2b 0e 04 05",
         identification(4, {{5, "TVM-500 universal module"}})},
        {"server id of the station", 1, "11",
         serverId(1, 1, "Radio receiving station unit 1 serial 7.000104711")},
        {"server id of a virtual unit", 11, "11",
         serverId(11, 2, "Virtual module unit 11 serial 5.000500011")},
        {"server id with a data byte", 1, "11 00", "91 03"},
        {"absent unit", 12, "11", ""},
        {"broadcast", 0, "2b 0e 01 00", ""},
    };
    Station station(fixedConfig());
    for (const Case& c : cases) {
        const Answer a = handleRequest(station, c.unit, hex(c.request));
        EXPECT_EQ(a.silent, c.answer.empty()) << c.what;
        if (!c.answer.empty()) {
            EXPECT_EQ(hexBytes(a.pdu), c.answer) << c.what;
        }
    }
}

// Several stations on one line, reached through the slave as a transport reaches them.
class StationUnits : public ::testing::Test {
protected:
    // Takes a PDU without address and CRC, and cuts both off the reply again: one byte in front,
    // two behind. No frame at all becomes nullopt.
    std::optional<Bytes> ask(uint8_t unit, const std::string& pdu) {
        const Bytes p = hex(pdu);
        const Reply r = core.serve(Transport::Rtu, rtuFrame(unit, p), fixedStartMs(), "t");
        if (!r.frame) return std::nullopt;
        return Bytes(r.frame->begin() + 1, r.frame->end() - 2);
    }
    // Silence gets a text of its own, so it can be compared like any other answer.
    std::string answer(uint8_t unit, const std::string& pdu) {
        const std::optional<Bytes> a = ask(unit, pdu);
        return a ? hexBytes(*a) : "(silent)";
    }

    // Must stay declared before core, which is initialised from it. The order is deliberately not
    // ascending: identity follows the place in this list, not the unit number.
    const uint8_t units[3] = {7, 1, 42};
    SlaveCore core{fixedConfig(), units};
};

TEST_F(StationUnits, EachStationHasItsOwnIdentity) {
    struct Expected {
        uint8_t unit;
        const char* identityRegisters; // serial (low word first), start date, firmware, hardware
        const char* serial;
        const char* firmware;
    };
    // The first listed is the single station as it always was; the others follow the list.
    const Expected expected[] = {
        {7, "04 0a 99 07 70 01 26 6c 03 12 02 01", "7.000104711", "3.18"},  // 12.03.2019
        {1, "04 0a 9c ef 70 01 28 8f 03 13 02 02", "7.000105711", "3.19"},  // 15.04.2020
        {42, "04 0a a0 d7 70 01 2a b2 03 14 02 03", "7.000106711", "3.20"}, // 18.05.2021
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(static_cast<int>(e.unit));
        EXPECT_EQ(answer(e.unit, "04 00 00 00 05"), e.identityRegisters);
        EXPECT_EQ(answer(e.unit, "2b 0e 04 02"), identification(4, {{2, e.firmware}}));
        EXPECT_EQ(answer(e.unit, "2b 0e 04 04"),
                  identification(4, {{4, std::string("Radio receiving station ") + e.serial}}));
        EXPECT_EQ(answer(e.unit, "11"),
                  serverId(e.unit, 1,
                           "Radio receiving station unit " + std::to_string(e.unit) + " serial " +
                               e.serial));
    }
}

TEST_F(StationUnits, VirtualUnitsStayWithTheFirstAndWritesStayWithTheirStation) {
    // Virtual units 2 to 11 answer (the first station's), unit 12 does not.
    EXPECT_EQ(answer(2, "04 0b bb 00 01"), "04 02 00 05");
    EXPECT_EQ(answer(12, "04 0b bb 00 01"), "(silent)");
    // Only the first lists them in its module directory (group 12, the unit at offset 2).
    const uint16_t firstListed = static_cast<uint16_t>(mainGroupsFor(true)[12].baseAddress + 2);
    EXPECT_EQ(core.stations()[0].reg(firstListed), 2);
    EXPECT_EQ(core.stations()[1].reg(firstListed), 0);

    // Unit 42 takes 0x0123 into register 0xd0. Unit 7 must still read 0x01f4 there, which shows
    // that the stations keep separate registers.
    EXPECT_EQ(answer(42, "10 00 d0 00 01 02 01 23"), "10 00 d0 00 01");
    EXPECT_EQ(answer(42, "04 00 d0 00 01"), "04 02 01 23");
    EXPECT_EQ(answer(7, "04 00 d0 00 01"), "04 02 01 f4");
    // A broadcast write reaches every station.
    EXPECT_FALSE(ask(0, "10 00 d1 00 01 02 02 00"));
    // The unit is cast because a uint8_t would print as a character.
    for (Station& s : core.stations()) EXPECT_EQ(s.reg(0xd1), 0x0200) << int(s.unit());
}

} // namespace
} // namespace tarvolin::sim::test
