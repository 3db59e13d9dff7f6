/*
 * Runs one command over a list of stations on a pool of threads and sums up the outcomes. runFleet
 * groups the stations into batches, and its workers claim them one by one through an atomic
 * counter. Every station run works on its own copy of the command line, with the station's name
 * filled in, and writes only to its own slot of the results. Those slots are read once all threads
 * have been waited for, and give the summary table and the worst exit code.
 */
#include "cli/fleet_run.h"

#include "cli/interrupts.h"
#include "cli/line_text.h"
#include "cli/station_run.h"
#include "comm/serial_port.h"
#include "host/atomic_file.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <memory>
#include <utility>

#include <QThread>

namespace tarvolin::cli {

namespace {

// The search goes on behind the inserted name, so a station whose name itself holds the marker is
// not replaced again, which would never end.
std::string replaced(std::string text, const std::string& station) {
    static const std::string key = "{station}";
    for (std::size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + station.size()))
        text.replace(at, key.size(), station);
    return text;
}

const char* exitWord(ExitCode code) {
    switch (code) {
    case ExitCode::ok: return "ok";
    case ExitCode::differences: return "differences";
    case ExitCode::usage: return "usage";
    case ExitCode::noConnection: return "no connection";
    case ExitCode::deviceError: return "device errors";
    case ExitCode::interrupted: return "interrupted";
    case ExitCode::terminated: return "terminated";
    case ExitCode::readerGone: return "output closed";
    }
    return "?";
}

// The defaults describe a station no worker reached: after a stopped run it still has ran == false
// and shows as "not run".
struct StationResult {
    ExitCode code = ExitCode::interrupted;
    double seconds = 0;
    bool ran = false;
};

} // namespace

ParsedLine lineForStation(const ParsedLine& line, const std::string& station) {
    ParsedLine out = line;
    for (std::string& arg : out.args) arg = replaced(arg, station);
    for (auto& [name, values] : out.options)
        for (std::string& value : values) value = replaced(value, station);
    return out;
}

// The marker may stand anywhere in the path: "out/{station}.csv" passes, "out/all.csv" is
// returned.
std::string sharedOutputFile(const ParsedLine& line) {
    std::vector<std::string> written;
    if (line.command == "snapshot" && line.args.size() == 2 && line.args[0] == "save")
        written.push_back(line.args[1]);
    if (line.command == "report" && !line.args.empty()) written.push_back(line.args[0]);
    for (const char* option : {"junit", "json"})
        if (line.has(option)) written.push_back(line.value(option));
    for (const std::string& file : written)
        if (file.find("{station}") == std::string::npos) return file;
    return {};
}

// For stations A (Modbus TCP), B (port x), C (Modbus TCP) and D (port x again) the batches are
// {0}, {1, 3}, {2}: D joins the batch that B opened.
std::vector<std::vector<std::size_t>> fleetBatches(const std::vector<StationEntry>& stations) {
    std::vector<std::vector<std::size_t>> batches;
    // A device server's port is as much one serial line as a port of this computer: its
    // stations answer one at a time, so one job talks to them in turn.
    std::map<std::pair<LineKind, std::string>, std::size_t> lineBatch;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const ConnectionSpec& connection = stations[i].connection;
        if (connection.kind == LineKind::modbusTcp) {
            batches.push_back({i});
            continue;
        }
        // Serial ports are compared by the path portPathFromName gives, so two names it maps to
        // one path share a batch. The kind is part of the key as well, which keeps a local port
        // apart from a device server whose address reads the same.
        const std::string line = connection.kind == LineKind::rtu
                                     ? portPathFromName(connection.address)
                                     : connection.address;
        // The value offered is the index of the batch about to be appended. For a line already
        // known, emplace changes nothing and returns the entry with its earlier index.
        const auto [it, added] =
            lineBatch.emplace(std::make_pair(connection.kind, line), batches.size());
        if (added) batches.emplace_back();
        batches[it->second].push_back(i);
    }
    return batches;
}

const char* outputExtension(Format format) {
    switch (format) {
    case Format::csv: return "csv";
    case Format::json: return "json";
    case Format::table: break;
    }
    return "txt";
}

ExitCode runFleet(const FleetRun& run) {
    const std::vector<std::vector<std::size_t>> batches = fleetBatches(run.stations);
    std::vector<StationResult> results(run.stations.size());
    StreamSink stream(stdout);
    std::atomic<std::size_t> nextBatch{0};
    std::atomic<std::size_t> done{0};
    std::mutex progressMutex;
    ProgressBar fleetBar(run.stderrTerminal && !run.quiet);
    // Without an output directory the format asked for is ignored: the shared stream is JSON.
    const Format format = run.outputDir.empty() ? Format::json : run.format;

    const auto runStation = [&](std::size_t index) {
        const StationEntry& entry = run.stations[index];
        const ParsedLine line = lineForStation(run.line, entry.name);
        Diagnostics diag(entry.name, true);
        ProgressBar noBar(false);
        BufferSink buffer;
        // The cast gives both branches the type Sink&; two different sink classes have no common
        // type for the conditional. The station's name tags the data only in the shared stream,
        // since a file carries it in its own name.
        Output out(run.outputDir.empty() ? static_cast<Sink&>(stream) : buffer, format,
                   run.outputDir.empty() ? entry.name : std::string());
        const auto started = std::chrono::steady_clock::now();
        StationResult& result = results[index];
        result.code = runOnStation({run.command, line, entry.connection, out, diag, noBar, entry.name,
                                    false});
        result.ran = true;
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // A station that had no data to show (a snapshot saved, a clock set) leaves no file.
        if (!run.outputDir.empty() && !buffer.text().empty()) {
            const std::string path =
                run.outputDir + "/" + entry.name + "." + outputExtension(format);
            if (!replaceFileAtomically(path, buffer.text())) {
                std::fprintf(stderr, "%s: cannot write %s\n", entry.name.c_str(), path.c_str());
                // A file that could not be written outranks device errors or differences, but not
                // an interruption.
                result.code = worse(result.code, ExitCode::usage);
            }
        }
        // The count goes up under the lock, so the bar cannot step backwards when two stations end
        // together.
        std::lock_guard lock(progressMutex);
        fleetBar.show("stations", ++done, run.stations.size());
    };

    const auto worker = [&] {
        for (;;) {
            const std::size_t b = nextBatch.fetch_add(1);
            if (b >= batches.size()) return;
            for (std::size_t index : batches[b]) {
                // Asked before each station, not just each batch, so a stop also leaves out the
                // rest of a serial line's stations. Those keep their default results.
                if (Interrupts::stopped()) return;
                runStation(index);
            }
        }
    };
    // The lower bound is applied before the cast, as a negative count would turn into a huge
    // unsigned one. With 8 jobs and 3 batches 3 threads start; with no stations none do.
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(run.jobs, 1)),
                                                      batches.size());
    // Qt's threads: a report lays its pages out with Qt's text document, whose timers need a
    // thread Qt started.
    std::vector<std::unique_ptr<QThread>> threads;
    threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        threads.emplace_back(QThread::create(worker));
        threads.back()->start();
    }
    // The threads use this function's locals by reference, so none may outlive this point; the
    // wait also makes their results visible here.
    for (const std::unique_ptr<QThread>& t : threads) t->wait();
    fleetBar.clear();

    Table summary;
    summary.columns = {"station", "line", "exit", "outcome", "seconds"};
    ExitCode worst = ExitCode::ok;
    for (std::size_t i = 0; i < run.stations.size(); ++i) {
        const StationEntry& entry = run.stations[i];
        const StationResult& result = results[i];
        // A station not reached counts as interrupted and then takes the code of the signal that
        // came: 143 after SIGTERM.
        const ExitCode code = asSignalled(result.ran ? result.code : ExitCode::interrupted);
        worst = worse(worst, code);
        // Seconds are cut, not rounded, to milliseconds: 1.23456 gives 1234 / 1000 = 1.234.
        summary.rows.push_back({Cell::of(entry.name), Cell::of(lineText(entry.connection)),
                                Cell::whole(exitNumber(code)),
                                Cell::of(result.ran ? exitWord(code) : "not run"),
                                result.ran ? Cell::real(double(int64_t(result.seconds * 1000)) / 1000)
                                           : Cell::none()});
    }
    const std::string text = formatTable(summary, Format::table);
    std::fputs(text.c_str(), run.outputDir.empty() ? stderr : stdout);
    std::fflush(stdout);
    return withOutputChecked(stream, worst);
}

} // namespace tarvolin::cli
