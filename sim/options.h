// The simulator's command line.
#pragma once

#include "sim/modbus.h"
#include "sim/simulator.h"

#include <string>
#include <vector>

namespace tarvolin::sim {

struct CommandLine {
    SimulatorOptions options;
    bool trace = false;
    bool help = false;
    bool version = false;
};

// False with a message in `error` for an unknown option or a bad value, or when nothing is to
// be served (no --tcp, --rtu-tcp, --pty, --pty-link or --stations) and neither --help nor
// --version was given.
// The program checks the pseudo-terminal's line: `options.ptyLine` is always set, from --baud
// and --parity or their defaults. Station units take the place of default virtual units of the
// same address; given with --units, such a unit is an error. So does the measuring module's
// unit (--module-unit, unless --no-module), which must be no station unit. A fleet (--stations)
// replaces the Modbus TCP endpoint (`options.tcp` is false) and goes with none of the line's
// endpoints; its addresses (--tcp-base) are checked here.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error);

// Unit lists such as "2-11" or "2,5,7-9", in the order given, each unit once; units `first`
// to `last` only (by default the virtual units, 2 to 101).
bool parseUnitList(const std::string& text, std::vector<uint8_t>& units,
                   uint8_t first = kFirstVirtualUnit, uint8_t last = kLastVirtualUnit);

std::string usageText();

} // namespace tarvolin::sim
