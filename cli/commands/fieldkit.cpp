// scan and listen: the field kit on the command line. A scan opens links of its own, one per
// setting or address; listening opens the port for reading only and never writes a byte.
#include "cli/command_table.h"
#include "cli/commands/common.h"
#include "cli/connection_options.h"
#include "cli/interrupts.h"
#include "comm/clock.h"
#include "comm/serial_port.h"
#include "comm/traffic.h"
#include "monitor/frame_info.h"
#include "monitor/line_listener.h"
#include "scan/scan_results.h"
#include "scan/scanner.h"

#include <QDateTime>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

namespace tarvolin::cli::commands {

namespace {

std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(item);
    return out;
}

// The scan the command line asks for; a usage error in `error`.
ScanRequest scanRequest(const ParsedLine& line, std::string& error) {
    ScanRequest request;
    int lines = 0;
    for (const char* name : {"rtu", "tcp", "rtu-tcp", "range"}) lines += line.has(name) ? 1 : 0;
    if (lines != 1) {
        error = "scan needs one of --rtu DEVICE, --tcp HOST, --rtu-tcp HOST:PORT, --range A.B.C.D-E";
        return request;
    }
    if (line.has("mode")) {
        const std::string mode = line.value("mode");
        if (mode == "find") request.mode = ScanMode::findStation;
        else if (mode == "sweep") request.mode = ScanMode::fullSweep;
        else {
            error = "--mode '" + mode + "' is neither find nor sweep";
            return request;
        }
    }
    const std::optional<long long> latency = intOption(line, "latency", 0, 10000, 50, error);
    if (!latency) return request;
    request.latencyMs = static_cast<uint32_t>(*latency);
    const std::optional<long long> jobs = intOption(line, "jobs", 1, 256, 8, error);
    if (!jobs) return request;
    request.parallel = static_cast<unsigned>(*jobs);
    const std::string units = line.value("units", line.has("rtu") ? "1-247" : "1-247");
    std::size_t errorAt = 0;
    if (!parseUnitIds(units, request.units, errorAt)) {
        error = "--units '" + units + "' is wrong at character " + std::to_string(errorAt);
        return request;
    }
    if (line.has("rtu")) {
        request.transport = ScanTransport::serial;
        request.port = portPathFromName(line.value("rtu"));
        std::vector<uint32_t> rates;
        for (const std::string& rate : commaList(line.value("rates", "19200,9600,38400,115200,57600,4800,2400,1200"))) {
            const std::optional<uint32_t> baud = baudFromText(rate);
            if (!baud) {
                error = "--rates: '" + rate + "' is no rate";
                return request;
            }
            rates.push_back(*baud);
        }
        std::vector<uint8_t> parities;
        for (const std::string& word : commaList(line.value("parities", "even,none,odd"))) {
            const std::optional<uint8_t> parity = parityFromWord(word);
            if (!parity) {
                error = "--parities: '" + word + "' is none of none, odd, even, 2stop";
                return request;
            }
            parities.push_back(*parity);
        }
        request.settings = settingsOrder(rates, parities);
        return request;
    }
    if (line.has("rates") || line.has("parities")) {
        error = "--rates and --parities are for a serial line (--rtu)";
        return request;
    }
    if (line.has("range")) {
        request.transport = ScanTransport::modbusTcp;
        if (!expandAddressRange(line.value("range"), request.addresses, error)) return request;
        if (!line.has("units")) request.units = {1};
        return request;
    }
    request.transport = line.has("tcp") ? ScanTransport::modbusTcp : ScanTransport::rtuOverTcp;
    std::string address = line.value(line.has("tcp") ? "tcp" : "rtu-tcp");
    if (address.find(':') == std::string::npos) {
        if (request.transport == ScanTransport::rtuOverTcp) {
            error = "--rtu-tcp needs HOST:PORT";
            return request;
        }
        address += ":502";
    }
    request.addresses = {address};
    return request;
}

Table devicesTable(const std::vector<FoundDevice>& devices) {
    Table table;
    table.columns = {"transport", "address", "setting", "unit", "verdict", "serial", "firmware",
                     "hardware", "vendor", "product", "revision", "server_id"};
    for (const FoundDevice& d : devices)
        table.rows.push_back({Cell::of(transportName(d.transport)), Cell::of(d.address),
                              d.transport == ScanTransport::serial ? Cell::of(settingText(d.setting))
                                                                   : Cell::none(),
                              Cell::whole(d.unit),
                              Cell::of(d.verdict == ProbeVerdict::device ? "device" : "exception"),
                              Cell::of(d.serialNumber), Cell::of(d.firmware), Cell::of(d.hardware),
                              Cell::of(d.vendor), Cell::of(d.productCode), Cell::of(d.revision),
                              Cell::of(d.serverIdHex)});
    return table;
}

// Frames heard, handed from the listener's thread to the command's.
class HeardFrames final : public TrafficSink {
public:
    void record(const TrafficEvent& event) override {
        const FrameInfo info = describeRequest(event.request);
        std::vector<Cell> row{
            Cell::of(QDateTime::fromMSecsSinceEpoch(qint64(event.wallUs / 1000), Qt::UTC)
                         .toString(Qt::ISODateWithMs)),
            Cell::of(event.direction == TrafficEvent::Direction::request ? "request" : "answer"),
            Cell::whole(info.unit),
            Cell::of(functionName(info.function)),
            Cell::of(startText(info)),
            Cell::whole(info.length),
            Cell::of(resultName(event.result)),
            event.direction == TrafficEvent::Direction::answer ? Cell::whole(event.roundTripUs / 1000)
                                                               : Cell::none(),
            Cell::of(hexBytes(event.bytes)),
        };
        std::lock_guard lock(mutex_);
        rows_.push_back(std::move(row));
        wake_.notify_all();
    }
    // Waits at most ms for frames; what came meanwhile.
    std::vector<std::vector<Cell>> take(int ms) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !rows_.empty(); });
        return std::exchange(rows_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::vector<Cell>> rows_;
};

} // namespace

std::string checkScan(const ParsedLine& line, const ConnectionSpec&) {
    if (!line.args.empty()) return "scan takes no words: '" + line.args.front() + "'";
    std::string error;
    scanRequest(line, error);
    return error;
}

ExitCode scan(CommandContext& context) {
    std::string error;
    const ScanRequest request = scanRequest(context.line, error);
    Scanner scanner;
    std::thread watcher([&] {
        while (!scanner.cancelled()) {
            if (Interrupts::stopped()) {
                scanner.cancel();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::mutex barMutex;
    ScanCallbacks callbacks;
    callbacks.progress = [&](const ScanProgress& p) {
        std::lock_guard lock(barMutex);
        context.progress.show("scan " + p.where, p.done, p.total);
    };
    ScanOutcome outcome = scanner.run(request, callbacks);
    scanner.cancel();
    watcher.join();
    context.progress.clear();
    if (outcome.end == ScanEnd::failed) {
        context.diag.error(outcome.error);
        return ExitCode::noConnection;
    }
    context.out.table(devicesTable(outcome.devices));
    context.diag.note(std::to_string(outcome.devices.size()) + " devices found");
    if (outcome.end == ScanEnd::cancelled) return ExitCode::interrupted;
    return outcome.devices.empty() ? ExitCode::deviceError : ExitCode::ok;
}

std::string checkListen(const ParsedLine& line, const ConnectionSpec&) {
    if (!line.args.empty()) return "listen takes no words: '" + line.args.front() + "'";
    if (!line.has("rtu")) return "listen needs --rtu DEVICE";
    std::string error;
    if (!intOption(line, "gap-tolerance", 0, 1000, 20, error)) return error;
    if (!intOption(line, "seconds", 0, 86400 * 365, 0, error)) return error;
    if (line.has("baud") && !baudFromText(line.value("baud"))) return "--baud is no rate";
    if (line.has("parity") && !parityFromWord(line.value("parity")))
        return "--parity is none of none, odd, even, 2stop";
    return {};
}

ExitCode listen(CommandContext& context) {
    const ParsedLine& line = context.line;
    std::string error;
    ListenSettings settings;
    settings.portPath = portPathFromName(line.value("rtu"));
    settings.baud = line.has("baud") ? *baudFromText(line.value("baud")) : 19200;
    settings.parityIndex = line.has("parity") ? *parityFromWord(line.value("parity")) : 0;
    settings.toleranceUs =
        static_cast<uint32_t>(*intOption(line, "gap-tolerance", 0, 1000, 20, error) * 1000);
    const long long seconds = *intOption(line, "seconds", 0, 86400 * 365, 0, error);
    HeardFrames heard;
    LineListener listener(heard);
    const ListenStart started = listener.start(settings);
    if (started.outcome != ListenOpen::opened) {
        context.diag.error("cannot listen on " + settings.portPath + ": " +
                           std::strerror(started.error));
        return ExitCode::noConnection;
    }
    context.diag.note("listening on " + settings.portPath + "; SIGINT ends it");
    Table table;
    table.columns = {"time", "direction", "unit", "function", "start", "length", "result",
                     "round_trip_ms", "bytes"};
    const uint64_t endUs = seconds > 0 ? tickUs() + uint64_t(seconds) * 1000000 : 0;
    bool first = true;
    while (!Interrupts::stopped() && listener.listening() && (endUs == 0 || tickUs() < endUs)) {
        table.rows = heard.take(100);
        if (table.rows.empty()) continue;
        context.out.table(table, first);
        first = false;
    }
    listener.stop();
    table.rows = heard.take(0);
    if (!table.rows.empty()) context.out.table(table, first);
    if (listener.lost()) {
        context.diag.error("the port went away");
        return ExitCode::noConnection;
    }
    return ExitCode::ok;
}

} // namespace tarvolin::cli::commands
