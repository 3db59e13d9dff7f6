#include "sim/options.h"

#include "sim/endpoints.h"
#include "sim/modbus.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tarvolin::sim {
namespace {

bool parseNumber(const std::string& text, unsigned long max, unsigned& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v > max) return false;
    value = static_cast<unsigned>(v);
    return true;
}

} // namespace

bool parseUnitList(const std::string& text, std::vector<uint8_t>& units) {
    units.clear();
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        const std::size_t dash = item.find('-');
        unsigned first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!parseNumber(item, 255, first)) return false;
            last = first;
        } else if (!parseNumber(item.substr(0, dash), 255, first) ||
                   !parseNumber(item.substr(dash + 1), 255, last)) {
            return false;
        }
        if (first < kFirstVirtualUnit || last > kLastVirtualUnit || first > last) return false;
        for (unsigned u = first; u <= last; ++u)
            if (std::find(units.begin(), units.end(), u) == units.end())
                units.push_back(static_cast<uint8_t>(u));
        pos = comma + 1;
    }
    return true;
}

std::string usageText() {
    return "Usage: tarvolin-sim [options]\n"
           "Imitates a radio receiving station as a Modbus slave: unit 1 is the station,\n"
           "units 2 to 101 are virtual module units.\n"
           "\n"
           "  --tcp ADDR:PORT      Modbus TCP on this IPv4 address and port\n"
           "                       (default 127.0.0.1:1502; port 0 picks a free one)\n"
           "  --no-tcp             no Modbus TCP\n"
           "  --rtu-tcp ADDR:PORT  Modbus RTU frames (with their CRC) over TCP on this IPv4\n"
           "                       address and port, as a serial device server carries\n"
           "                       them (port 0 picks a free one)\n"
           "  --pty                Modbus RTU on a new pseudo-terminal (its path is printed)\n"
           "  --pty-link PATH      the same, with a symbolic link to it at PATH\n"
           "  --store DIR          write each completed download to DIR/file<N>.bin\n"
           "  --units LIST         virtual module units present, e.g. 2-11 or 2,5,7-9;\n"
           "                       \"none\" for none (default 2-11)\n"
           "  --busy-every N       answer every Nth request with exception 6 (busy)\n"
           "  --silent-every N     leave every Nth request unanswered\n"
           "  --corrupt-every N    send every Nth RTU answer with a wrong CRC\n"
           "  --delay-ms N         send every answer N milliseconds late\n"
           "  --single-bytes       write answers on TCP connections one byte at a time\n"
           "  --close-after N      close a TCP connection after its Nth answer\n"
           "  --trace              print every request and answer in hex\n"
           "  --version            print the program's version and stop\n"
           "  --help               this text\n"
           "\n"
           "Stops on SIGINT or SIGTERM.\n";
}

bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error) {
    SimulatorOptions& o = out.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        auto count = [&](unsigned& target, unsigned long max) {
            std::string v;
            if (!value(v)) return false;
            if (!parseNumber(v, max, target)) {
                error = arg + ": not a number from 0 to " + std::to_string(max) + ": " + v;
                return false;
            }
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--version") {
            out.version = true;
        } else if (arg == "--tcp") {
            if (!value(v)) return false;
            if (!parseHostPort(v, o.tcpHost, o.tcpPort)) {
                error = "--tcp wants IPv4-ADDRESS:PORT, not " + v;
                return false;
            }
            o.tcp = true;
        } else if (arg == "--rtu-tcp") {
            if (!value(v)) return false;
            if (!parseHostPort(v, o.rtuTcpHost, o.rtuTcpPort)) {
                error = "--rtu-tcp wants IPv4-ADDRESS:PORT, not " + v;
                return false;
            }
            o.rtuTcp = true;
        } else if (arg == "--no-tcp") {
            o.tcp = false;
        } else if (arg == "--pty") {
            o.pty = true;
        } else if (arg == "--pty-link") {
            if (!value(o.ptyLink)) return false;
            o.pty = true;
        } else if (arg == "--store") {
            if (!value(o.storeDir)) return false;
        } else if (arg == "--units") {
            if (!value(v)) return false;
            if (v == "none") {
                o.station.virtualUnits.clear();
            } else if (!parseUnitList(v, o.station.virtualUnits)) {
                error = "--units wants units from 2 to 101 such as 2-11 or 2,5,7-9, not " + v;
                return false;
            }
        } else if (arg == "--busy-every") {
            if (!count(o.faults.busyEvery, 1000000)) return false;
        } else if (arg == "--silent-every") {
            if (!count(o.faults.silentEvery, 1000000)) return false;
        } else if (arg == "--corrupt-every") {
            if (!count(o.faults.corruptEvery, 1000000)) return false;
        } else if (arg == "--delay-ms") {
            if (!count(o.faults.delayMs, 60000)) return false;
        } else if (arg == "--single-bytes") {
            o.faults.singleBytes = true;
        } else if (arg == "--close-after") {
            if (!count(o.faults.closeAfter, 1000000)) return false;
        } else if (arg == "--trace") {
            out.trace = true;
        } else {
            error = "unknown option " + arg + " (see --help)";
            return false;
        }
    }
    if (!out.help && !out.version && !o.tcp && !o.pty && !o.rtuTcp) {
        error = "nothing to serve: give --tcp, --rtu-tcp, --pty or --pty-link";
        return false;
    }
    return true;
}

} // namespace tarvolin::sim
