/*
 * Turns tables of typed cells into text for a terminal, a CSV file or a JSON stream. A command
 * fills a Table through the Cell factories, and formatTable hands it to one of three formatters
 * that return the whole text. CSV and terminal text take a value from Cell::shown, while JSON goes
 * through jsonValue so that numbers, booleans and null keep their type. No state is kept between
 * calls, so a caller that repeats a table must itself turn the heading off after the first.
 */
#include "cli/output_format.h"

#include "snapshot/csv_text.h"
#include "snapshot/snapshot_csv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvolin::cli {

// An unknown word gives false and leaves the format as it was; the match is exact, so "CSV" is not
// accepted.
bool formatFromWord(const std::string& word, Format& format) {
    if (word == "table") format = Format::table;
    else if (word == "csv") format = Format::csv;
    else if (word == "json") format = Format::json;
    else return false;
    return true;
}

// Each factory sets the kind together with the one field that belongs to it. The other fields keep
// their defaults and mean nothing.
Cell Cell::of(std::string text) {
    Cell c;
    c.kind = Kind::text;
    c.text = std::move(text);
    return c;
}

Cell Cell::of(const QString& text) {
    return of(text.toStdString());
}

Cell Cell::whole(int64_t value) {
    Cell c;
    c.kind = Kind::integer;
    c.integer = value;
    return c;
}

Cell Cell::real(double value) {
    Cell c;
    c.kind = Kind::number;
    c.number = value;
    return c;
}

Cell Cell::flag(bool value) {
    Cell c;
    c.kind = Kind::boolean;
    c.boolean = value;
    return c;
}

namespace {

// Fifteen significant digits show 0.1 as 0.1, where seventeen would give 0.10000000000000001. JSON
// has no infinity or NaN, so those become null. The longest result, such as
// -1.23456789012345e-308, has 22 characters and fits the buffer.
std::string numberText(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

std::string jsonValue(const Cell& cell) {
    switch (cell.kind) {
    case Cell::Kind::text: return jsonString(cell.text);
    case Cell::Kind::integer: return std::to_string(cell.integer);
    case Cell::Kind::number: return numberText(cell.number);
    case Cell::Kind::boolean: return cell.boolean ? "true" : "false";
    case Cell::Kind::null: break;
    }
    return "null";
}

// The snapshot file's quoting, one rule for every CSV the program writes.
std::string csvField(const std::string& text) {
    // The qualified name is needed: this function hides the one of the same name in the outer
    // namespace.
    return tarvolin::csvField(QString::fromStdString(text)).toStdString();
}

// Characters a terminal shows in one column each: UTF-8 continuation bytes take none.
std::size_t shownWidth(const std::string& text) {
    // The two bytes of "é", C3 A9, count as one: A9 & C0 is 80, which marks a continuation byte.
    // Wide and combining characters are counted as one column each.
    std::size_t width = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++width;
    return width;
}

// A table cell on one line: a device's text may hold line ends and control characters.
std::string oneLine(const std::string& text) {
    // Each control byte becomes one space, and bytes from 0x80 up stay, so UTF-8 text survives.
    // Without the cast those bytes would be negative where char is signed, and would be blanked
    // too.
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

std::string formatJson(const Table& table, std::string_view station) {
    std::string out;
    out.reserve(table.rows.size() * 160);
    // The tag has no comma of its own. With a tag, `first` starts out false, so the first field
    // puts the comma in: {"station":"A","address":5}.
    const std::string tag = station.empty() ? std::string()
                                            : "\"station\":" + jsonString(station);
    std::vector<std::string> keys;
    keys.reserve(table.columns.size());
    // The keys are the same in every object, so they are escaped once, ahead of the rows.
    for (const std::string& column : table.columns) keys.push_back(jsonString(column) + ':');
    for (const std::vector<Cell>& row : table.rows) {
        out += '{';
        out += tag;
        bool first = tag.empty();
        // Stops at the shorter of the two: a short row leaves its last keys out, and cells beyond
        // the columns are dropped.
        for (std::size_t i = 0; i < keys.size() && i < row.size(); ++i) {
            if (!first) out += ',';
            first = false;
            out += keys[i];
            out += jsonValue(row[i]);
        }
        out += "}\n";
    }
    return out;
}

// Rows are written with as many fields as they have cells, neither cut nor filled up to the
// columns. Line ends inside a text are kept here, unlike in the terminal table.
std::string formatCsv(const Table& table, std::string_view station, bool heading) {
    std::string out;
    out.reserve(table.rows.size() * 100);
    const auto line = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out += ',';
            out += csvField(fields[i]);
        }
        out += '\n';
    };
    std::vector<std::string> fields;
    if (heading) {
        if (!station.empty()) fields.push_back("station");
        fields.insert(fields.end(), table.columns.begin(), table.columns.end());
        line(fields);
    }
    for (const std::vector<Cell>& row : table.rows) {
        fields.clear();
        // The station goes in front of the heading and of every row alike, or the columns would
        // shift against their names.
        if (!station.empty()) fields.emplace_back(station);
        for (const Cell& cell : row) fields.push_back(cell.shown());
        line(fields);
    }
    return out;
}

// Works in two passes, since a column's width is known only after its last cell: first all lines
// are collected and measured, then they are padded.
std::string formatText(const Table& table, std::string_view station, bool heading) {
    std::vector<std::vector<std::string>> lines;
    lines.reserve(table.rows.size() + 1);
    if (heading) {
        std::vector<std::string> head;
        if (!station.empty()) head.push_back("station");
        head.insert(head.end(), table.columns.begin(), table.columns.end());
        lines.push_back(std::move(head));
    }
    for (const std::vector<Cell>& row : table.rows) {
        std::vector<std::string> cells;
        if (!station.empty()) cells.emplace_back(station);
        for (const Cell& cell : row) cells.push_back(oneLine(cell.shown()));
        lines.push_back(std::move(cells));
    }
    std::vector<std::size_t> widths;
    for (const auto& cells : lines) {
        // Rows may differ in length; the widths grow to the longest one.
        if (widths.size() < cells.size()) widths.resize(cells.size(), 0);
        for (std::size_t i = 0; i < cells.size(); ++i)
            widths[i] = std::max(widths[i], shownWidth(cells[i]));
    }
    std::string out;
    for (const auto& cells : lines) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) text += "  ";
            text += cells[i];
            // The last cell gets no padding. The subtraction cannot go below zero, as the width is
            // the largest of that column.
            if (i + 1 < cells.size()) text.append(widths[i] - shownWidth(cells[i]), ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text;
        out += '\n';
    }
    return out;
}

} // namespace

std::string Cell::shown() const {
    switch (kind) {
    case Kind::text: return text;
    case Kind::integer: return std::to_string(integer);
    // A number that is not finite shows as an empty field here, but as null in JSON.
    case Kind::number: return std::isfinite(number) ? numberText(number) : std::string();
    case Kind::boolean: return boolean ? "true" : "false";
    case Kind::null: break;
    }
    return {};
}

std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

std::string formatTable(const Table& table, Format format, std::string_view station,
                        bool heading) {
    // JSON takes no notice of `heading`, since each object carries its own keys.
    switch (format) {
    case Format::json: return formatJson(table, station);
    case Format::csv: return formatCsv(table, station, heading);
    case Format::table: break;
    }
    return formatText(table, station, heading);
}

Table rowsTable(const std::vector<SnapshotRow>& rows) {
    Table table;
    table.rows.reserve(rows.size());
    table.columns = {"address", "name", "type", "value", "status"};
    // A row that could not be read gets an empty value cell, not its text, and the status column
    // tells why.
    for (const SnapshotRow& row : rows)
        table.rows.push_back({Cell::whole(row.address), Cell::of(row.name),
                              Cell::of(typeName(row.type)),
                              row.read() ? Cell::of(row.text) : Cell::none(),
                              Cell::of(snapshotStatusText(row.readResult))});
    return table;
}

} // namespace tarvolin::cli
