// A map's rows as read, as CSV or JSON lines, written straight from the registers' values: a
// fleet reads a million rows a minute, and each row's fixed part (its address, name, type and
// whether it is writable) is made once for the process, not once a row. The text is the one
// output_format.h gives: CSV in the snapshot file's columns, JSON with the row's fields and
// "raw" and "result".
#pragma once

#include "station/station_map.h"
#include "station/station_session.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::cli {

class RowLines {
public:
    // The lines of one built-in map, made the first time they are asked for.
    static const RowLines& of(const StationMap& map);

    // Appends one JSON object a row read, tagged with `station` when it is given.
    void json(std::string& out, const StationSession::RowValues& read,
              std::string_view station = {}) const;
    // Appends one CSV line a row, in the columns of the snapshot file, without the header.
    void csv(std::string& out, const StationSession::RowValues& read) const;

    // The same lines written at `at`, which has room for at least jsonRoom()/csvRoom()
    // characters; each returns the end of what it wrote. For writers that keep their room
    // between stations instead of clearing a string's for each.
    std::size_t jsonRoom(const StationSession::RowValues& read, std::string_view station) const;
    std::size_t csvRoom(const StationSession::RowValues& read) const;
    char* json(char* at, const StationSession::RowValues& read, std::string_view station) const;
    char* csv(char* at, const StationSession::RowValues& read) const;

    explicit RowLines(const StationMap& map);

private:
    std::string jsonHead(const StationSession::RowValues& read, std::string_view station) const;
    std::string csvHead(const StationSession::RowValues& read) const;

    GroupKind grid_;
    std::vector<std::string> jsonFixed_; // "address":0,"name":"…","type":"serial","writable":false,
    std::vector<std::string> csvFixed_; // ,0,…,serial,
};

// "2027-01-05T02:14:36.084Z": milliseconds since the epoch as the files write them.
std::string isoTimeText(qint64 msSinceEpoch);

} // namespace tarvolin::cli
