// The order and the words of the ports the port box lists above COM1.
#include "host/port_list.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// Keeps order and repeats as they come, so comparing the result with a list checks the order and
// the number of entries together.
std::vector<std::string> paths(const std::vector<PortListEntry>& entries) {
    std::vector<std::string> out;
    for (const PortListEntry& e : entries) out.push_back(e.path);
    return out;
}

// Sets the path alone; the record's other members keep their defaults, which the order cases do
// not look at.
SerialPortRecord port(const char* path) {
    SerialPortRecord record;
    record.systemPath = path;
    return record;
}

// This link sorts after cdcLink, because "usb-A" comes before "usb-F". The order case passes the
// two the other way round, so a list that merely kept the given order would fail.
const std::string ftdiLink = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const std::string cdcLink = "/dev/serial/by-id/usb-Arduino_Uno_7563-if00";

// Numbers count as numbers here: ttyUSB2 comes before ttyUSB10, which plain text order would
// reverse. A port reached through a link is listed under the link only, so ttyUSB0 and ttyACM0 do
// not appear again by their own names.
TEST(PortList, OrderOfTheKinds) {
    const struct {
        const char* name;
        std::vector<SerialPortRecord> ports;
        std::vector<ByIdLink> byId;
        std::vector<std::string> listed;
    } cases[] = {
        {"nothing present", {}, {}, {}},
        {"adapters by their by-id name first, sorted by it; the rest by kind and number",
         {port("/dev/ttyS1"), port("/dev/ttyUSB10"), port("/dev/ttyACM0"), port("/dev/ttyUSB0"),
          port("/dev/ttyUSB2"), port("/dev/ttyS0"), port("/dev/ttyAMA0")},
         {{ftdiLink, "/dev/ttyUSB0"}, {cdcLink, "/dev/ttyACM0"}},
         {cdcLink, ftdiLink, "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyS0", "/dev/ttyS1",
          "/dev/ttyAMA0"}},
        {"a link to a port that is not present is not listed",
         {port("/dev/ttyUSB1")},
         {{ftdiLink, "/dev/ttyUSB0"}},
         {"/dev/ttyUSB1"}},
        {"a port reported twice is listed once",
         {port("/dev/ttyUSB0"), port("/dev/ttyUSB0")},
         {},
         {"/dev/ttyUSB0"}},
        {"names that only look like a kind sort with the others",
         {port("/dev/ttySX0"), port("/dev/ttyS4"), port("/dev/ttyUSB")},
         {},
         {"/dev/ttyS4", "/dev/ttySX0", "/dev/ttyUSB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paths(portListEntries(c.ports, c.byId)), c.listed);
    }
}

// With a link the entry's path is the link, so the description ends with the system path to keep
// it visible. Empty parts leave no stray comma or space: a serial number alone gives "serial
// number 7563".
TEST(PortList, MakerProductSerialNumberAndTheDialoutHint) {
    const struct {
        SerialPortRecord port;
        bool byId;
        std::string description;
    } cases[] = {
        {{"/dev/ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI", true}, true,
         "FTDI FT232R USB UART, serial number A50285BI, /dev/ttyUSB0"},
        {{"/dev/ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI", true}, false,
         "FTDI FT232R USB UART, serial number A50285BI"},
        {{"/dev/ttyACM0", "", "", "7563", true}, false, "serial number 7563"},
        {{"/dev/ttyS0", "", "", "", true}, false, ""},
        {{"/dev/ttyS0", "", "", "", false}, false, dialoutHint},
        {{"/dev/ttyUSB0", "Prolific", "USB-Serial Controller", "", false}, true,
         "Prolific USB-Serial Controller, /dev/ttyUSB0\n" + std::string(dialoutHint)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<ByIdLink> links;
        // The same link serves for every adapter, the Prolific one too, as the link's target is
        // what ties it to the port.
        if (c.byId) links.push_back({ftdiLink, c.port.systemPath});
        const std::vector<PortListEntry> entries = portListEntries({c.port}, links);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].path, c.byId ? ftdiLink : c.port.systemPath);
        EXPECT_EQ(entries[0].description, c.description);
    }
    // The table compares with the constant itself and would accept any wording, so the group's
    // name is checked here.
    EXPECT_NE(std::string(dialoutHint).find("dialout"), std::string::npos);
}

} // namespace
} // namespace tarvolin
