// What a command has to work with: its command line, the station's line and session (for the
// commands that work on a station), where its data and its diagnostics go, and the bar.
#pragma once

#include "cli/cli_options.h"
#include "cli/exit_code.h"
#include "cli/run_output.h"
#include "station/connection_spec.h"

#include <string>

namespace tarvolin {
class StationSession;
}

namespace tarvolin::cli {

struct CommandContext {
    const ParsedLine& line;
    const ConnectionSpec& connection;
    StationSession* session; // null for the commands that open lines of their own
    Output& out;
    Diagnostics& diag;
    ProgressBar& progress;
    std::string station;     // the station's name in a fleet; empty for one station
    bool stdoutTerminal = false;
    // Set by a command that runs until a signal (--follow, --count 0): the signal is its end,
    // not an interruption.
    bool endsOnSignal = false;
};

} // namespace tarvolin::cli
