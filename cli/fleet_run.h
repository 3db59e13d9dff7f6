// A command over every station of a stations file: each station on a link of its own, --jobs
// of them at a time, but the stations on one serial port one after the other (they share its
// wire). Each station's data goes to a file of its own in --output (written whole when the
// station is done), or into one JSON-lines stream on standard output with every object tagged
// with the station. A summary table closes the run: on standard output when the stations'
// data went to files, on standard error when standard output carries the stream. The exit
// status is the worst station's.
#pragma once

#include "cli/command_table.h"
#include "cli/stations_file.h"

#include <string>
#include <vector>

namespace tarvolin::cli {

struct FleetRun {
    const CommandDef& command;
    const ParsedLine& line;
    std::vector<StationEntry> stations;
    int jobs = 4;
    std::string outputDir; // empty: the JSON-lines stream
    Format format = Format::table;
    bool quiet = false;
    bool stderrTerminal = false;
};

ExitCode runFleet(const FleetRun& run);

// Every "{station}" in the words and option values replaced by the station's name, so that
// one command line names each station's own files ("compare refs/{station}.csv").
ParsedLine lineForStation(const ParsedLine& line, const std::string& station);

// The first file the command would write that every station of a fleet would write over: a
// snapshot saved, a report, the results of a check, named without "{station}". Empty when
// there is none.
std::string sharedOutputFile(const ParsedLine& line);

// The batches the workers take: each Modbus TCP station alone, the stations of one serial line
// together in file order, whether it is a port of this computer or the one behind a serial
// device server (RTU over TCP to the same host:port). Indices into `stations`. Pure.
std::vector<std::vector<std::size_t>> fleetBatches(const std::vector<StationEntry>& stations);

// "csv", "json" (JSON lines) or "txt": the extension of a station's output file.
const char* outputExtension(Format format);

} // namespace tarvolin::cli
