// The station's text channels carried in file records: the console (file 2) and the log
// (file 3). Both hand out their text in records that a master reads from record 0.
#pragma once

#include "sim/wire.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace tarvolin::sim {

// Record data for one piece of text: the text cut to `maxBytes`, then padded with a zero byte
// to a whole number of registers. The zero also ends the text for a reader.
Bytes textRecord(std::string_view text, std::size_t maxBytes);

// Log lines waiting to be read, one line per read. Old lines go first when the log is full.
class EventLog {
public:
    explicit EventLog(std::size_t capacity = 256) : capacity_(capacity) {}
    void add(std::string line);
    // Next line as record data, or nothing when no line is pending.
    Bytes takeRecord(std::size_t maxBytes);
    std::size_t pending() const { return lines_.size(); }

private:
    std::size_t capacity_;
    std::deque<std::string> lines_;
};

// Console output waiting to be read. A record holds whole lines joined by CR LF, at most
// `kConsoleChunk` bytes; when more output follows, the record is zero-filled to exactly that
// size, so that the master reads again at once (it does so on a byte count of 100).
class ConsoleOutput {
public:
    static constexpr std::size_t kConsoleChunk = 98;
    static constexpr std::size_t kMaxLines = 1000;
    void add(std::string line);
    Bytes takeRecord(std::size_t maxBytes);
    std::size_t pendingLines() const { return lines_.size(); }

private:
    std::deque<std::string> lines_;
};

} // namespace tarvolin::sim
