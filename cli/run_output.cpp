#include "cli/run_output.h"

#include "cli/interrupts.h"
#include "cli/row_lines.h"
#include "snapshot/snapshot_csv.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace tarvolin::cli {

// Straight to the descriptor: a fleet writes hundreds of megabytes, and the stream's buffer
// would copy each of them once more. What the stream holds goes first.
void StreamSink::write(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (failed_) return;
    if (std::fflush(stream_) != 0) {
        failed_ = true;
        return;
    }
    const int fd = fileno(stream_);
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            // The reader has gone: the run ends as `| head` expects of a tool.
            if (n < 0 && errno == EPIPE) Interrupts::stop(SIGPIPE);
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool StreamSink::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

ExitCode withOutputChecked(const StreamSink& stream, ExitCode code) {
    if (!stream.failed() || Interrupts::signal() == SIGPIPE) return code;
    std::fprintf(stderr, "tarvolin-cli: cannot write standard output\n");
    return worse(code, ExitCode::usage);
}

void Output::table(const Table& table, bool heading) {
    sink_.write(formatTable(table, format_, station_, heading));
}

void Output::events(const Table& table) {
    sink_.write(formatTable(table, Format::json, station_));
}

void Output::rows(const std::vector<SnapshotRow>& rows, bool heading) {
    table(rowsTable(rows), heading);
}

void Output::rows(const StationSession& session, const StationSession::RowValues& values,
                  bool heading) {
    if (format_ == Format::table) {
        rows(session.snapshotRowsOf(values), heading);
        return;
    }
    const RowLines& lines = RowLines::of(session.map(values.grid));
    // Each of a fleet's jobs writes a station's rows (most of a megabyte) at a time: the room
    // stays with the job's thread, neither mapped again nor cleared for each station.
    thread_local std::unique_ptr<char[]> room;
    thread_local std::size_t roomSize = 0;
    const std::string header =
        format_ == Format::csv && heading ? snapshotHeader().toStdString() + '\n' : std::string();
    const std::size_t need =
        header.size() +
        (format_ == Format::json ? lines.jsonRoom(values, station_) : lines.csvRoom(values));
    if (need > roomSize) {
        // With room to spare: the next station's name may be a digit longer.
        roomSize = need + need / 4;
        room.reset(new char[roomSize]);
    }
    char* at = room.get();
    std::memcpy(at, header.data(), header.size());
    at += header.size();
    at = format_ == Format::json ? lines.json(at, values, station_) : lines.csv(at, values);
    sink_.write(std::string_view(room.get(), static_cast<std::size_t>(at - room.get())));
}

void Output::line(const std::string& kind, const QString& text) {
    // A record of the console or the log may hold several lines, ended by CR LF as the
    // device's interpreter writes them: each is a line of its own here.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineEnd);
    while (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
    if (format_ != Format::json) {
        std::string out;
        for (const QString& l : lines) out += l.toStdString() + '\n';
        sink_.write(out);
        return;
    }
    Table t;
    t.columns = {"kind", "text"};
    for (const QString& l : lines) t.rows.push_back({Cell::of(kind), Cell::of(l)});
    table(t);
}

void Diagnostics::say(const std::string& text, bool show) {
    std::lock_guard lock(mutex_);
    log_ << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) +
                QString::fromStdString(text);
    if (show) std::fprintf(stderr, "%s: %s\n", prefix_.c_str(), text.c_str());
}

void Diagnostics::error(const std::string& text) {
    say(text, true);
}

void Diagnostics::note(const std::string& text) {
    say(text, !quiet_);
}

void Diagnostics::record(const std::string& text) {
    say(text, false);
}

QStringList Diagnostics::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::string progressLine(const std::string& label, std::size_t done, std::size_t total,
                         std::size_t width) {
    const std::size_t filled = total == 0 ? width : std::min(width, done * width / total);
    std::string line = label + "  [";
    line.append(filled, '#');
    line.append(width - filled, '-');
    line += "]  " + std::to_string(done) + "/" + std::to_string(total);
    return line;
}

void ProgressBar::show(const std::string& label, std::size_t done, std::size_t total) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && done < total && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::fprintf(stderr, "\r\033[K%s", progressLine(label, done, total).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace tarvolin::cli
