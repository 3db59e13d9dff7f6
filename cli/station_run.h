// One command on one station: its line opened, a session made over it, the command run, the
// line closed; a signal meanwhile cancels the transaction in flight.
#pragma once

#include "cli/command_table.h"

namespace tarvolin::cli {

struct StationRun {
    const CommandDef& command;
    const ParsedLine& line;
    ConnectionSpec connection;
    Output& out;
    Diagnostics& diag;
    ProgressBar& progress;
    std::string station; // a fleet's station name; empty for one station
    bool stdoutTerminal = false;
};

ExitCode runOnStation(const StationRun& run);

// The unit of --virtual-unit, 2 to 247 (2 when not given); nothing when it is no such number.
std::optional<int> virtualUnitOf(const ParsedLine& line, std::string& error);

} // namespace tarvolin::cli
