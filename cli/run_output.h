// Where a command's words go. Data goes to a Sink (standard output, a station's file, or the
// one stream a fleet shares), formatted by an Output; diagnostics go to standard error, each
// line tagged with the station in a fleet, and are kept as the session log of the run; the
// progress bar is drawn on standard error only when that is a terminal.
#pragma once

#include "cli/exit_code.h"
#include "cli/output_format.h"
#include "snapshot/snapshot.h"
#include "station/station_session.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::cli {

class Sink {
public:
    virtual ~Sink() = default;
    // Whole lines: a sink shared by several stations keeps each write together.
    virtual void write(std::string_view text) = 0;
};

// A stream of the process (standard output), written under a lock of its own so that the
// stations of a fleet never mix inside a line.
class StreamSink final : public Sink {
public:
    explicit StreamSink(std::FILE* stream) : stream_(stream) {}
    void write(std::string_view text) override;
    // A write failed (a closed pipe, a full disk).
    bool failed() const;

private:
    std::FILE* stream_;
    mutable std::mutex mutex_;
    bool failed_ = false;
};

// The run's outcome once its output is all out: a run whose output could not all be written has
// not done its job, whatever the command made of it (said on standard error); a reader that went
// away has said so with SIGPIPE already.
ExitCode withOutputChecked(const StreamSink& stream, ExitCode code);

// Kept in memory and written to its file whole when the station is done.
class BufferSink final : public Sink {
public:
    void write(std::string_view text) override { text_.append(text); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class Output {
public:
    // `station`: the tag of every JSON object of a fleet's shared stream; empty otherwise.
    Output(Sink& sink, Format format, std::string station = {})
        : sink_(sink), format_(format), station_(std::move(station)) {}
    Format format() const { return format_; }
    void table(const Table& table, bool heading = true);
    // As JSON lines whatever the format: events for a program reading a pipe.
    void events(const Table& table);
    // Rows for a person, as a table whatever the format.
    void rows(const std::vector<SnapshotRow>& rows, bool heading = true);
    // Rows as read, straight from their values: CSV and JSON (row_lines.h); the table through
    // the rows' texts.
    void rows(const StationSession& session, const StationSession::RowValues& values,
              bool heading = true);
    // A line of text the device sent (console, log, FIFO, remote answers): as it stands in a
    // table or CSV, {"kind": kind, "text": line} in JSON.
    void line(const std::string& kind, const QString& text);

private:
    Sink& sink_;
    Format format_;
    std::string station_;
};

class Diagnostics {
public:
    // `prefix`: "tarvolin-cli" for one station, the station's name in a fleet.
    Diagnostics(std::string prefix, bool quiet) : prefix_(std::move(prefix)), quiet_(quiet) {}
    // An error or a warning: always shown.
    void error(const std::string& text);
    // What is being done: not shown with --quiet.
    void note(const std::string& text);
    // Kept in the session log only.
    void record(const std::string& text);
    // Every line said, time-stamped: the session log of a service report.
    QStringList log() const;

private:
    void say(const std::string& text, bool show);
    std::string prefix_;
    bool quiet_;
    mutable std::mutex mutex_;
    QStringList log_;
};

// A bar on standard error while a long job runs, drawn only when standard error is a terminal
// and the run is neither quiet nor a fleet's; at most ten times a second.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() { clear(); }
    void show(const std::string& label, std::size_t done, std::size_t total);
    void clear();
    bool enabled() const { return enabled_; }

private:
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// The bar's line, `width` characters of bar: "read  [#####-----]  30/60". Pure.
std::string progressLine(const std::string& label, std::size_t done, std::size_t total,
                         std::size_t width = 30);

} // namespace tarvolin::cli
