// Which line a batch job talks to one station over, and opening it. The window keeps its line
// in its controls and its settings file; a script names it on the command line, in a stations
// file, or leaves it to the window's settings file.
#pragma once

#include "host/settings_file.h"

#include <cstdint>
#include <string>

namespace tarvolin {

class ModbusLink;

enum class LineKind : uint8_t { modbusTcp, rtu, rtuOverTcp };

struct ConnectionSpec {
    LineKind kind = LineKind::modbusTcp;
    // Modbus TCP and RTU over TCP: "host[:port]" (a name is looked up when the line is
    // opened); RTU: the serial port's name or path as the port box takes it ("COM1",
    // "ttyUSB0", "/dev/serial/by-id/…").
    std::string address;
    uint32_t baud = 19200;
    uint8_t parity = 0; // index of the parity box: none, odd, even, 2stop
    int unit = 1;       // the station's unit address (1-247)
    bool klp4 = false;  // the map's size, as the window's KLP4 box
};

// "tcp", "rtu", "rtu-tcp": the words of command lines and stations files.
const char* lineKindWord(LineKind kind);
bool lineKindFromWord(const std::string& word, LineKind& kind);

// The window's settings as a line: the transport choice, port or address, rate, parity, unit
// (1 when the file keeps none) and KLP4.
ConnectionSpec connectionFromSettings(const ConnectionSettings& settings);

// Why an open failed, in words for a person; empty when it opened.
struct OpenReport {
    bool opened = false;
    bool cancelled = false;
    std::string error;
};

// Opens the link on the line: the serial port, or a TCP connection (host names are looked up,
// IPv4 only) within the connect time-out. Cancelling the link ends a connect at once.
OpenReport openConnection(ModbusLink& link, const ConnectionSpec& connection);

// "host[:port]" with the host looked up: "a.b.c.d[:port]", or empty with the reason.
std::string resolveTcpAddress(const std::string& address, std::string& error);

} // namespace tarvolin
