// The simulator's command line.
#pragma once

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
// be served (no --tcp, --rtu-tcp, --pty or --pty-link) and neither --help nor --version was given.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error);

// Unit lists such as "2-11" or "2,5,7-9"; units 2 to 101 only.
bool parseUnitList(const std::string& text, std::vector<uint8_t>& units);

std::string usageText();

} // namespace tarvolin::sim
