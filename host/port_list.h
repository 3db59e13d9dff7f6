// The serial ports present on this machine as the port box lists them, above COM1 ... COM63: the
// order and the words, over plain records, so that the rule is tested without a machine's ports.
#pragma once

#include <string>
#include <vector>

namespace tarvolin {

// One serial port the system reports.
struct SerialPortRecord {
    std::string systemPath; // "/dev/ttyUSB0"
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    bool accessible = true; // this user may read and write it
};

// A name under /dev/serial/by-id and the device it leads to. udev makes these for USB adapters
// from maker, product and serial number, so the name stays the same when the adapter is plugged
// into another socket, where /dev/ttyUSB0 may become /dev/ttyUSB1.
struct ByIdLink {
    std::string link;   // "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
    std::string target; // "/dev/ttyUSB0"
};

struct PortListEntry {
    std::string path;        // the item's text: what is opened and kept in the settings file
    std::string description; // maker, product, serial number, device, and the dialout hint
};

// Every port once: USB adapters by their /dev/serial/by-id name (sorted by it), then the other
// /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS* and any other ports, each kind in the order of its
// number (ttyUSB2 before ttyUSB10). A port the user may not open says how to get access.
std::vector<PortListEntry> portListEntries(const std::vector<SerialPortRecord>& ports,
                                           const std::vector<ByIdLink>& byId);

// The second line of a port the user may not open.
extern const char* const dialoutHint;

} // namespace tarvolin
