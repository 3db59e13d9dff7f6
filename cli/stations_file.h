// The stations file of a fleet run: CSV, one station a line,
//
//   name,transport,address,unit,baud,parity
//   north-7,tcp,10.1.7.20:502,1,,
//   pump-3,rtu,/dev/ttyUSB0,3,19200,even
//   yard,rtu-tcp,10.1.9.4:4001,1,,
//
// The header line is optional; blank lines and lines starting with '#' are passed over; baud
// and parity may be left empty (19200, none) and are for rtu lines only. The name names the
// station's output file, so it is letters, digits, '.', '_' and '-' only, not starting with a
// dot, and each name once. Pure.
#pragma once

#include "station/connection_spec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::cli {

struct StationEntry {
    std::string name;
    ConnectionSpec connection;
    int line = 0; // in the file, from 1
};

struct StationsRead {
    std::optional<std::vector<StationEntry>> stations;
    std::string error; // "stations.csv line 4: ..."
};

StationsRead readStationsFile(std::string_view text, const std::string& fileName);

bool validStationName(std::string_view name);

} // namespace tarvolin::cli
