/*
 * Turns the command-line arguments into a CommandLine, or into one error message and false.
 * parseCommandLine first walks the arguments once, checking each value by itself with the small
 * parsers above it and noting which options were given. Only then does it check the options
 * against each other, so their order on the command line does not matter for those checks. The
 * default unit lists give way to a clash, while lists the user gave are refused. Line and playback
 * settings are gathered apart and stored in the options at the end.
 */
#include "sim/options.h"

#include "sim/endpoints.h"
#include "sim/fleet_addresses.h"
#include "sim/modbus.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tarvolin::sim {
namespace {

constexpr unsigned long kMaxBaud = 4000000;
// Also turns away a number too large for a double, which strtod returns as infinity.
constexpr double kMaxPlaySeconds = 1e7;
constexpr unsigned long kMaxLatencyMs = 1000;

// Accepts decimal digits only, up to `max`, and leaves `value` alone on failure. `max` must fit an
// unsigned, or the cast below would cut the number.
bool parseNumber(const std::string& text, unsigned long max, unsigned& value) {
    // strtoul itself would skip leading spaces and take a sign, turning "-1" into a huge number,
    // so the first character has to be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for one of this call.
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    // An end before the closing zero byte means trailing characters, as in "12x".
    if (errno != 0 || *end != '\0' || v > max) return false;
    value = static_cast<unsigned>(v);
    return true;
}

// A number of seconds such as "3" or "2.5", above 0.
bool parseSeconds(const std::string& text, double& value) {
    // Keeps out signs, leading spaces and the words "inf" and "nan", which strtod would accept. It
    // also means ".5" has to be written "0.5".
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The test is written as !(v > 0) so that it would refuse a NaN too; "0" fails here.
    if (*end != '\0' || !(v > 0) || v > kMaxPlaySeconds) return false;
    value = v;
    return true;
}

// "MIN-MAX" with MIN <= MAX.
bool parseRange(const std::string& text, unsigned long max, uint32_t& low, uint32_t& high) {
    // The first dash splits the text. "1-16" gives 1 and 16, while "1-2-3" leaves "2-3" as the
    // second part, which parseNumber refuses.
    const std::size_t dash = text.find('-');
    unsigned a = 0, b = 0;
    if (dash == std::string::npos || !parseNumber(text.substr(0, dash), max, a) ||
        !parseNumber(text.substr(dash + 1), max, b) || a > b)
        return false;
    // Written only after both parts have passed, so a failed call leaves the caller's range as it
    // was.
    low = a;
    high = b;
    return true;
}

} // namespace

// Reads numbers and ranges separated by commas into `units`, in the order given and without
// duplicates: "2,5,7-9" gives 2, 5, 7, 8, 9, and "3,2-4" gives 3, 2, 4. The old content is
// replaced. On false the list may be empty or hold the items before the bad one, so the caller
// must not use it.
bool parseUnitList(const std::string& text, std::vector<uint8_t>& units, uint8_t lowest,
                   uint8_t highest) {
    units.clear();
    std::size_t pos = 0;
    // With <= the loop still runs when pos equals the size, so an empty text or the empty item
    // after a trailing comma, as in "2,", reaches parseNumber and is refused.
    while (pos <= text.size()) {
        // find gives npos when no comma is left; min turns that into the end of the text.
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
        // As first <= last is required too, checking the two ends covers the whole range.
        if (first < lowest || last > highest || first > last) return false;
        // The counter is wider than the uint8_t it stores: with `highest` at 255 a uint8_t would
        // wrap to 0 and never pass `last`.
        for (unsigned u = first; u <= last; ++u)
            if (std::find(units.begin(), units.end(), u) == units.end())
                units.push_back(static_cast<uint8_t>(u));
        // After the last item this is size + 1, which ends the loop.
        pos = comma + 1;
    }
    return true;
}

// The limits and defaults are plain text here, not built from the constants, so a change to
// kMaxLatencyMs or to an accepted name, for example, has to be repeated in this text.
std::string usageText() {
    return "Usage: tarvolin-sim [options]\n"
           "Imitates a radio receiving station as a Modbus slave: unit 1 is the station,\n"
           "units 2 to 101 are virtual module units. Every unit of the station answers\n"
           "functions 4, 16, 17 (Report Server ID), 20, 21 and 43/14 (Read Device\n"
           "Identification). Unit 30 (--module-unit) is a measuring module, an energy\n"
           "meter of another maker: functions 1, 2, 3, 4, 5, 6, 15, 16, 17, 23 and 43/14.\n"
           "\n"
           "  --tcp ADDR:PORT      Modbus TCP on this IPv4 address and port\n"
           "                       (default 127.0.0.1:1502; port 0 picks a free one)\n"
           "  --no-tcp             no Modbus TCP\n"
           "  --stations N         a fleet of N stations (1 to 10000) in place of --tcp, each\n"
           "                       on Modbus TCP at an address of its own, unit 1 with its own\n"
           "                       serial number, dates and versions, and its virtual units;\n"
           "                       not with --tcp, --no-tcp, --rtu-tcp, --pty, --pty-link,\n"
           "                       --station-units or --play-bus\n"
           "  --tcp-base ADDR[:PORT]  where the fleet's first station listens (default\n"
           "                       127.1.0.1:1502); station i at ADDR plus i, carried into\n"
           "                       the octets before (127.1.0.255, 127.1.1.0, ...), all on\n"
           "                       PORT and within 127.0.0.1 to 127.255.255.254\n"
           "  --rtu-tcp ADDR:PORT  Modbus RTU frames (with their CRC) over TCP on this IPv4\n"
           "                       address and port, as a serial device server carries\n"
           "                       them (port 0 picks a free one)\n"
           "  --pty                Modbus RTU on a new pseudo-terminal (its path is printed)\n"
           "  --pty-link PATH      the same, with a symbolic link to it at PATH\n"
           "  --baud N             the line speed of the simulated station on the\n"
           "                       pseudo-terminal (default 19200)\n"
           "  --parity P           its character frame: none, even, odd or 2stop (no parity,\n"
           "                       two stop bits; default none). A program that opens the\n"
           "                       terminal at other settings reads garbage, as on a real line\n"
           "  --store DIR          write each completed download to DIR/file<N>.bin\n"
           "                       (a fleet's station i to DIR/station<i>-file<N>.bin)\n"
           "  --units LIST         virtual module units present, e.g. 2-11 or 2,5,7-9;\n"
           "                       \"none\" for none (default 2-11)\n"
           "  --station-units LIST stations on the line, units 1 to 247, e.g. 1,7,42 or 1-3\n"
           "                       (default 1); each has its own serial number, dates and\n"
           "                       versions, the first the virtual units\n"
           "  --module-unit N      the measuring module's unit, 1 to 247 (default 30); it\n"
           "                       takes the place of a default virtual unit of the same\n"
           "                       address; in a fleet, each station has one\n"
           "  --no-module          no measuring module\n"
           "  --busy-every N       answer every Nth request with exception 6 (busy)\n"
           "  --silent-every N     leave every Nth request unanswered\n"
           "  --corrupt-every N    send every Nth RTU answer with a wrong CRC\n"
           "  --delay-ms N         send every answer N milliseconds late\n"
           "  --single-bytes       write answers on TCP connections one byte at a time\n"
           "  --close-after N      close a TCP connection after its Nth answer\n"
           "  --play-bus           instead of answering on the pseudo-terminal, play a\n"
           "                       conversation of a master and the units there, at --baud\n"
           "                       and --parity, from when a program opens it\n"
           "  --play-seconds S     stop the playback and the program after S seconds\n"
           "                       (default: endless)\n"
           "  --play-latency MIN-MAX  a USB adapter hands bytes over every MIN to MAX ms\n"
           "                       (default 1-16; 0-0: bytes at wire timing)\n"
           "  --play-garbage-every N  garbage before every Nth frame\n"
           "  --play-bad-crc-every N  a wrong CRC in every Nth answer\n"
           "  --play-seed N        another conversation for another number (default 1)\n"
           "  --trace              print every request and answer in hex\n"
           "  --version            print the program's version and stop\n"
           "  --help               this text\n"
           "\n"
           "Stops on SIGINT or SIGTERM.\n";
}

// Options not given keep what `out` held on entry, and where a value option is repeated the last
// one counts. The first error ends the parse with false and a message in `error`; `out` may by
// then be partly changed, so it is of use only after true.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error) {
    SimulatorOptions& o = out.options;
    LineSettings line;
    BusPlaybackOptions play;
    bool playBus = false;
    std::string playOption; // a --play-... option other than --play-bus, for the error
    // Tells a list the user wrote from the default one, which the clash checks at the end treat
    // differently.
    bool unitsGiven = false;
    bool moduleUnitGiven = false;
    bool noModule = false;
    std::string tcpBase;    // --tcp-base as given
    // Holds the latest such option, so with several of them the error names the last.
    std::string notInFleet; // an option a fleet does without, for the error
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the option's value, whatever it looks like: in "--pty-link
        // --trace" the path is "--trace".
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            // Moving i on keeps the loop from reading the value as an option. `arg` stays bound to
            // the option itself, so later messages still name it.
            v = args[++i];
            return true;
        };
        // Takes 0 as a number; an option that cannot have 0, such as --baud, checks that itself.
        // On failure `error` is already set and the caller only returns.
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
            // Parsing goes on after --help and --version, so a wrong option after them is still
            // reported.
            out.help = true;
        } else if (arg == "--version") {
            out.version = true;
        } else if (arg == "--tcp") {
            if (!value(v)) return false;
            if (!parseHostPort(v, o.tcpHost, o.tcpPort)) {
                error = "--tcp wants IPv4-ADDRESS:PORT, not " + v;
                return false;
            }
            // Undoes an earlier --no-tcp; of the two, the later one decides.
            o.tcp = true;
            notInFleet = arg;
        } else if (arg == "--stations") {
            std::string n;
            if (!value(n)) return false;
            // 0 stations stands for no fleet in the checks after the loop, so it cannot be asked
            // for here.
            if (!parseNumber(n, kMaxFleetStations, o.stations) || o.stations == 0) {
                error = "--stations wants a number of stations from 1 to " +
                        std::to_string(kMaxFleetStations) + ", not " + n;
                return false;
            }
        } else if (arg == "--tcp-base") {
            // Only kept for now: whether the base address is good depends on the number of
            // stations, which may come later.
            if (!value(tcpBase)) return false;
        } else if (arg == "--rtu-tcp") {
            if (!value(v)) return false;
            if (!parseHostPort(v, o.rtuTcpHost, o.rtuTcpPort)) {
                error = "--rtu-tcp wants IPv4-ADDRESS:PORT, not " + v;
                return false;
            }
            o.rtuTcp = true;
            notInFleet = arg;
        } else if (arg == "--no-tcp") {
            o.tcp = false;
            notInFleet = arg;
        } else if (arg == "--pty") {
            o.pty = true;
            notInFleet = arg;
        } else if (arg == "--pty-link") {
            if (!value(o.ptyLink)) return false;
            // A link needs a terminal to point to, so --pty-link implies --pty.
            o.pty = true;
            notInFleet = arg;
        } else if (arg == "--store") {
            if (!value(o.storeDir)) return false;
        } else if (arg == "--units") {
            if (!value(v)) return false;
            // The word is needed because parseUnitList refuses an empty list.
            if (v == "none") {
                o.station.virtualUnits.clear();
            } else if (!parseUnitList(v, o.station.virtualUnits)) {
                error = "--units wants units from 2 to 101 such as 2-11 or 2,5,7-9, not " + v;
                return false;
            }
            // Set for "none" as well, which counts as a list the user gave.
            unitsGiven = true;
        } else if (arg == "--station-units") {
            if (!value(v)) return false;
            if (!parseUnitList(v, o.stationUnits, kStationUnit, kLastSlaveUnit)) {
                error = "--station-units wants units from 1 to 247 such as 1,7,42 or 1-3, not " + v;
                return false;
            }
            notInFleet = arg;
        } else if (arg == "--module-unit") {
            unsigned unit = 0;
            if (!value(v)) return false;
            // The upper limit keeps the number within the uint8_t it is cast to below.
            if (!parseNumber(v, kLastSlaveUnit, unit) || unit < 1) {
                error = "--module-unit wants a unit from 1 to 247, not " + v;
                return false;
            }
            o.moduleUnit = static_cast<uint8_t>(unit);
            moduleUnitGiven = true;
        } else if (arg == "--no-module") {
            noModule = true;
        } else if (arg == "--baud") {
            unsigned baud = 0;
            if (!count(baud, kMaxBaud)) return false;
            if (baud == 0) {
                error = "--baud: not a line speed: 0";
                return false;
            }
            // --baud and --parity go into `line`, which is handed to both the terminal and the
            // playback after the loop, so they may stand before or after --play-bus.
            line.baud = baud;
        } else if (arg == "--parity") {
            if (!value(v)) return false;
            const std::optional<uint8_t> parity = parityIndexNamed(v);
            if (!parity) {
                error = "--parity wants none, even, odd or 2stop, not " + v;
                return false;
            }
            line.parityIndex = *parity;
        } else if (arg == "--play-bus") {
            playBus = true;
            notInFleet = arg;
        } else if (arg == "--play-seconds") {
            if (!value(v)) return false;
            if (!parseSeconds(v, play.seconds)) {
                error = "--play-seconds wants a number of seconds above 0, not " + v;
                return false;
            }
            // Remembered so that a playback option without --play-bus can be refused by name after
            // the loop.
            playOption = arg;
        } else if (arg == "--play-latency") {
            if (!value(v)) return false;
            if (!parseRange(v, kMaxLatencyMs, play.latencyMinMs, play.latencyMaxMs)) {
                error = "--play-latency wants MIN-MAX up to 1000 ms such as 1-16, not " + v;
                return false;
            }
            playOption = arg;
        } else if (arg == "--play-garbage-every") {
            unsigned n = 0;
            if (!count(n, 1000000)) return false;
            play.garbageEvery = n;
            playOption = arg;
        } else if (arg == "--play-bad-crc-every") {
            unsigned n = 0;
            if (!count(n, 1000000)) return false;
            play.badCrcEvery = n;
            playOption = arg;
        } else if (arg == "--play-seed") {
            unsigned n = 0;
            // The largest 32-bit number, so any seed that fits 32 bits is taken.
            if (!count(n, 4294967295ul)) return false;
            play.seed = n;
            playOption = arg;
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
    // Fleet checks come before the check for something to serve, as a fleet counts as an endpoint
    // there.
    if (o.stations != 0) {
        if (!notInFleet.empty()) {
            error = notInFleet + " goes without --stations: each station of a fleet is served "
                                 "on Modbus TCP at an address of its own (--tcp-base)";
            return false;
        }
        // Without --tcp-base the base address already in the options stays.
        if (!tcpBase.empty()) o.tcpBase = tcpBase;
        // The plan is made here only to find out whether all the stations fit from this base
        // address, so that a bad one is a command-line error; the plan itself is not kept.
        const FleetPlan plan = planFleet(o.tcpBase, o.stations);
        if (plan.status != FleetPlanStatus::ok) {
            error = "--tcp-base: " + fleetPlanError(plan, o.tcpBase);
            return false;
        }
        o.tcp = false; // the fleet takes the place of the one endpoint
    } else if (!tcpBase.empty()) {
        error = "--tcp-base goes with --stations";
        return false;
    }
    // --help and --version need no endpoint, so "--no-tcp --help" passes. A fleet has just had
    // `tcp` switched off and is therefore tested by its station count.
    if (!out.help && !out.version && !o.tcp && !o.pty && !o.rtuTcp && o.stations == 0) {
        error = "nothing to serve: give --tcp, --rtu-tcp, --pty or --pty-link";
        return false;
    }
    // Has to come before the clash checks: once the unit is reset, a module that is not there
    // cannot collide with a station or virtual unit.
    if (noModule) {
        if (moduleUnitGiven) {
            error = "--module-unit goes without --no-module";
            return false;
        }
        o.moduleUnit.reset();
    }
    // No address may belong to two devices. With the default units 2-11, "--module-unit 5" takes 5
    // out of them; with "--units 2-11" written out, the same is an error.
    if (o.moduleUnit) {
        const uint8_t unit = *o.moduleUnit;
        auto& virtualUnits = o.station.virtualUnits;
        const auto same = std::find(virtualUnits.begin(), virtualUnits.end(), unit);
        // A clash with a station unit is refused even when the module's unit is the default:
        // "--station-units 1-40" takes in 30 and needs another --module-unit or --no-module.
        if (std::find(o.stationUnits.begin(), o.stationUnits.end(), unit) !=
            o.stationUnits.end()) {
            error = "unit " + std::to_string(unit) +
                    " is a station unit and the measuring module's (--module-unit)";
            return false;
        }
        if (same != virtualUnits.end()) {
            if (unitsGiven) {
                error = "unit " + std::to_string(unit) +
                        " is in --units and the measuring module's (--module-unit)";
                return false;
            }
            // One erase is enough for a list from parseUnitList, which holds each unit once.
            // `same` is still valid because the list has not changed since the search.
            virtualUnits.erase(same);
        }
    }
    // The same rule for stations: "--station-units 1,7,42" takes 7 out of the default 2-11, but is
    // an error if --units names 7.
    for (uint8_t unit : o.stationUnits) {
        auto& virtualUnits = o.station.virtualUnits;
        const auto same = std::find(virtualUnits.begin(), virtualUnits.end(), unit);
        // erase must not be given the end iterator, so units without a clash stop here.
        if (same == virtualUnits.end()) continue;
        if (unitsGiven) {
            error = "unit " + std::to_string(unit) + " is in --station-units and in --units";
            return false;
        }
        virtualUnits.erase(same);
    }
    // Copied only now that the whole command line is read, so both hold the final speed and
    // parity.
    o.ptyLine = line;
    play.line = line;
    if (playBus) {
        // --pty-link has set `pty` too, so either option will do.
        if (!o.pty && !out.help && !out.version) {
            error = "--play-bus plays onto the pseudo-terminal: give --pty or --pty-link";
            return false;
        }
        // Set only with --play-bus; without it the gathered playback settings are dropped.
        o.playBus = play;
    } else if (!playOption.empty()) {
        error = playOption + " goes with --play-bus";
        return false;
    }
    return true;
}

} // namespace tarvolin::sim
