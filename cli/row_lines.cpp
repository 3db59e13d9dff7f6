#include "cli/row_lines.h"

#include "cli/output_format.h"
#include "regmap/value_show.h"
#include "snapshot/csv_text.h"
#include "snapshot/snapshot.h"

#include <QByteArray>

#include <charconv>
#include <ctime>
#include <map>
#include <mutex>

namespace tarvolin::cli {

namespace {

void appendNumber(std::string& out, int64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

void appendHexWord(std::string& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const char text[6] = {'0', 'x', kDigits[(value >> 12) & 0xF], kDigits[(value >> 8) & 0xF],
                          kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
    out.append(text, sizeof text);
}

void appendRegisters(std::string& out, const RowState& row) {
    const uint32_t v = static_cast<uint32_t>(row.value);
    appendHexWord(out, v & 0xFFFF);
    if (isWide(row)) {
        out += ' ';
        appendHexWord(out, v >> 16);
    }
}

void appendValue(std::string& out, const RowState& row) {
    char text[kValueTextCapacity];
    out.append(text, formatValueTo(row.flags, row.value, text));
}

void appendStatus(std::string& out, int result) {
    if (result == 0) {
        out += "ok";
    } else if (result == kNotRead) {
        out += "not read";
    } else {
        out += "error ";
        appendNumber(out, result);
    }
}

// The rows of one block share their answer's time: it is written once a block.
class TimeText {
public:
    const std::string& of(qint64 ms) {
        if (ms != ms_) {
            ms_ = ms;
            text_ = isoTimeText(ms);
        }
        return text_;
    }

private:
    qint64 ms_ = -1;
    std::string text_;
};

} // namespace

std::string isoTimeText(qint64 msSinceEpoch) {
    const std::time_t seconds = static_cast<std::time_t>(msSinceEpoch / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                utc.tm_min, utc.tm_sec, int(msSinceEpoch % 1000));
    return std::string(text, static_cast<std::size_t>(n));
}

RowLines::RowLines(const StationMap& map) : grid_(map.grid) {
    jsonFixed_.reserve(map.size());
    csvFixed_.reserve(map.size());
    for (std::size_t i = 0; i < map.size(); ++i) {
        const RowState& row = map.rows[i];
        const std::string type = typeName(rowType(row)).toStdString();
        std::string json = "\"address\":" + std::to_string(row.address) +
                           ",\"name\":" + jsonString(map.names[i].toStdString()) +
                           ",\"type\":" + jsonString(type) +
                           ",\"writable\":" + (isWritable(row) ? "true" : "false") + ',';
        jsonFixed_.push_back(std::move(json));
        csvFixed_.push_back(',' + std::to_string(row.address) + ',' + tarvolin::csvField(map.names[i]).toStdString() +
                            ',' + type + ',');
    }
}

const RowLines& RowLines::of(const StationMap& map) {
    static std::mutex mutex;
    static std::map<const StationMap*, std::unique_ptr<RowLines>> made;
    std::lock_guard lock(mutex);
    std::unique_ptr<RowLines>& lines = made[&map];
    if (!lines) lines = std::make_unique<RowLines>(map);
    return *lines;
}

void RowLines::json(std::string& out, const StationSession::RowValues& read,
                    std::string_view station) const {
    std::string head = "{";
    if (!station.empty()) head += "\"station\":" + jsonString(station) + ',';
    head += "\"map\":" + jsonString(gridName(grid_).toStdString()) +
            ",\"unit\":" + std::to_string(read.unit) + ',';
    TimeText time;
    out.reserve(out.size() + read.rows.size() * (head.size() + 160));
    for (std::size_t i = 0; i < read.rows.size(); ++i) {
        const RowState& row = read.rows[i];
        const int result = read.results[i];
        const bool ok = result == 0;
        out += head;
        out += jsonFixed_[read.mapRows[i]];
        out += "\"value\":";
        if (ok) {
            out += '"';
            appendValue(out, row);
            out += "\",\"registers\":\"";
            appendRegisters(out, row);
            out += "\",\"time\":\"";
            out += time.of(read.times[i]);
            out += '"';
        } else {
            out += "null,\"registers\":null,\"time\":null";
        }
        out += ",\"status\":\"";
        appendStatus(out, result);
        out += "\",\"raw\":";
        if (ok)
            appendNumber(out, isWide(row) ? int64_t(uint32_t(row.value)) : int64_t(uint16_t(row.value)));
        else
            out += "null";
        out += ",\"result\":";
        if (ok || result == kNotRead) out += "null";
        else appendNumber(out, result);
        out += "}\n";
    }
}

void RowLines::csv(std::string& out, const StationSession::RowValues& read) const {
    const std::string head = gridName(grid_).toStdString() + ',' + std::to_string(read.unit);
    TimeText time;
    out.reserve(out.size() + read.rows.size() * (head.size() + 100));
    for (std::size_t i = 0; i < read.rows.size(); ++i) {
        const RowState& row = read.rows[i];
        const int result = read.results[i];
        out += head;
        out += csvFixed_[read.mapRows[i]];
        if (result == 0) {
            appendValue(out, row);
            out += ',';
            appendRegisters(out, row);
            out += ',';
            out += time.of(read.times[i]);
        } else {
            out += ",,";
        }
        out += isWritable(row) ? ",1," : ",0,";
        appendStatus(out, result);
        out += '\n';
    }
}

} // namespace tarvolin::cli
