// How tarvolin-cli writes its data: a table of columns for a person, CSV (RFC 4180, a header
// line first) or JSON Lines (one object a line, so that a poll repeated for hours, a followed
// log or a fleet of stations can be read while it runs). Pure functions over plain data.
#pragma once

#include "snapshot/snapshot.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::cli {

enum class Format { table, csv, json };
// "table", "csv", "json".
bool formatFromWord(const std::string& word, Format& format);

// One value of a record: text, a whole number, a number, true or false, or nothing.
struct Cell {
    enum class Kind : uint8_t { text, integer, number, boolean, null };
    Kind kind = Kind::null;
    std::string text;
    int64_t integer = 0;
    double number = 0;
    bool boolean = false;

    static Cell of(std::string text);
    static Cell of(const QString& text);
    static Cell of(const char* text) { return of(std::string(text)); }
    static Cell whole(int64_t value);
    static Cell real(double value);
    static Cell flag(bool value);
    static Cell none() { return {}; }
    // As a table or a CSV field shows it ("" for nothing).
    std::string shown() const;
};

struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<Cell>> rows;
};

// The table in the format. `station`, when given, comes first in every JSON object as
// "station" and as a first column of the table and CSV. The CSV header and the table's
// heading are written only when `heading` is set (a poll repeated writes them once).
std::string formatTable(const Table& table, Format format, std::string_view station = {},
                        bool heading = true);

// A JSON string literal, quotes included, with every control character escaped.
std::string jsonString(std::string_view text);

// A map's rows as read, for a person: address, name, type, value and status. CSV and JSON of
// rows are row_lines.h's.
Table rowsTable(const std::vector<SnapshotRow>& rows);

} // namespace tarvolin::cli
