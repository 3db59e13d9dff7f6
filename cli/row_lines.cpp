#include "cli/row_lines.h"

#include "cli/output_format.h"
#include "regmap/value_show.h"
#include "snapshot/csv_text.h"
#include "snapshot/snapshot.h"

#include <QByteArray>

#include <charconv>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace tarvolin::cli {

namespace {

// Writes into room the caller has made: a fleet's output is millions of short pieces, and a
// string's append checks its capacity for each of them.
class Cursor {
public:
    explicit Cursor(char* at) : at_(at) {}
    char* at() const { return at_; }
    template <std::size_t N> void put(const char (&text)[N]) {
        std::memcpy(at_, text, N - 1);
        at_ += N - 1;
    }
    void put(std::string_view text) {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    void put(char c) { *at_++ = c; }
    void number(int64_t value) { at_ = std::to_chars(at_, at_ + kNumberRoom, value).ptr; }
    void hexWord(unsigned value) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        at_[0] = '0';
        at_[1] = 'x';
        at_[2] = kDigits[(value >> 12) & 0xF];
        at_[3] = kDigits[(value >> 8) & 0xF];
        at_[4] = kDigits[(value >> 4) & 0xF];
        at_[5] = kDigits[value & 0xF];
        at_ += 6;
    }
    void registers(const RowState& row) {
        const uint32_t v = static_cast<uint32_t>(row.value);
        hexWord(v & 0xFFFF);
        if (isWide(row)) {
            put(' ');
            hexWord(v >> 16);
        }
    }
    void value(const RowState& row) { at_ += formatValueTo(row.flags, row.value, at_); }
    void status(int result) {
        if (result == 0) {
            put("ok");
        } else if (result == kNotRead) {
            put("not read");
        } else {
            put("error ");
            number(result);
        }
    }

    static constexpr std::size_t kNumberRoom = 20;    // -9223372036854775808
    static constexpr std::size_t kRegistersRoom = 13; // 0x1234 0x5678
    static constexpr std::size_t kStatusRoom = 6 + kNumberRoom;

private:
    char* at_;
};

// The most a row's line holds beyond its fixed parts and its time: the literals of the longer
// branch and the room of each varying field.
constexpr std::size_t kJsonVaryingRoom = sizeof "\"value\":\"\",\"registers\":\"\",\"time\":\"\","
                                                "\"status\":\"\",\"raw\":,\"result\":}\n" +
                                         kValueTextCapacity + Cursor::kRegistersRoom +
                                         Cursor::kStatusRoom + 2 * Cursor::kNumberRoom;
constexpr std::size_t kCsvVaryingRoom =
    sizeof ",,,0,\n" + kValueTextCapacity + Cursor::kRegistersRoom + Cursor::kStatusRoom;

// isoTimeText's longest text, its buffer.
constexpr std::size_t kTimeRoom = 40;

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
        csvFixed_.push_back(',' + std::to_string(row.address) + ',' +
                            tarvolin::csvField(map.names[i]).toStdString() + ',' + type + ',');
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

std::string RowLines::jsonHead(const StationSession::RowValues& read,
                               std::string_view station) const {
    std::string head = "{";
    if (!station.empty()) head += "\"station\":" + jsonString(station) + ',';
    head += "\"map\":" + jsonString(gridName(grid_).toStdString()) +
            ",\"unit\":" + std::to_string(read.unit) + ',';
    return head;
}

std::string RowLines::csvHead(const StationSession::RowValues& read) const {
    return gridName(grid_).toStdString() + ',' + std::to_string(read.unit);
}

std::size_t RowLines::jsonRoom(const StationSession::RowValues& read,
                               std::string_view station) const {
    const std::size_t head = jsonHead(read, station).size();
    std::size_t room = 0;
    for (std::size_t row : read.mapRows)
        room += head + jsonFixed_[row].size() + kTimeRoom + kJsonVaryingRoom;
    return room;
}

std::size_t RowLines::csvRoom(const StationSession::RowValues& read) const {
    const std::size_t head = csvHead(read).size();
    std::size_t room = 0;
    for (std::size_t row : read.mapRows)
        room += head + csvFixed_[row].size() + kTimeRoom + kCsvVaryingRoom;
    return room;
}

char* RowLines::json(char* at, const StationSession::RowValues& read,
                     std::string_view station) const {
    const std::string head = jsonHead(read, station);
    TimeText time;
    Cursor put(at);
    for (std::size_t i = 0; i < read.rows.size(); ++i) {
        const RowState& row = read.rows[i];
        const int result = read.results[i];
        put.put(head);
        put.put(jsonFixed_[read.mapRows[i]]);
        if (result == 0) {
            put.put("\"value\":\"");
            put.value(row);
            put.put("\",\"registers\":\"");
            put.registers(row);
            put.put("\",\"time\":\"");
            put.put(time.of(read.times[i]));
            put.put("\",\"status\":\"ok\",\"raw\":");
            put.number(isWide(row) ? int64_t(uint32_t(row.value)) : int64_t(uint16_t(row.value)));
            put.put(",\"result\":null}\n");
            continue;
        }
        put.put("\"value\":null,\"registers\":null,\"time\":null,\"status\":\"");
        put.status(result);
        put.put("\",\"raw\":null,\"result\":");
        if (result == kNotRead)
            put.put("null");
        else
            put.number(result);
        put.put("}\n");
    }
    return put.at();
}

char* RowLines::csv(char* at, const StationSession::RowValues& read) const {
    const std::string head = csvHead(read);
    TimeText time;
    Cursor put(at);
    for (std::size_t i = 0; i < read.rows.size(); ++i) {
        const RowState& row = read.rows[i];
        const int result = read.results[i];
        put.put(head);
        put.put(csvFixed_[read.mapRows[i]]);
        if (result == 0) {
            put.value(row);
            put.put(',');
            put.registers(row);
            put.put(',');
            put.put(time.of(read.times[i]));
        } else {
            put.put(",,");
        }
        put.put(isWritable(row) ? std::string_view(",1,") : std::string_view(",0,"));
        put.status(result);
        put.put('\n');
    }
    return put.at();
}

void RowLines::json(std::string& out, const StationSession::RowValues& read,
                    std::string_view station) const {
    const std::size_t start = out.size();
    out.resize(start + jsonRoom(read, station));
    out.resize(static_cast<std::size_t>(json(out.data() + start, read, station) - out.data()));
}

void RowLines::csv(std::string& out, const StationSession::RowValues& read) const {
    const std::size_t start = out.size();
    out.resize(start + csvRoom(read));
    out.resize(static_cast<std::size_t>(csv(out.data() + start, read) - out.data()));
}

} // namespace tarvolin::cli
