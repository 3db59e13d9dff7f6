// What a scan costs against what the line itself takes:
//   - a full sweep of the 247 unit ids at 19200 8N1 on a silent line (a pseudo-terminal nobody
//     answers on), against the physical figure: the sum of every request's time on the wire
//     and every probe's time-out;
//   - finding the station at unit 1, 38400 Even, among 8 baud rates and 3 parities, with the
//     simulator on a pseudo-terminal answering garbage at every other setting, as a device at
//     other settings does.
//
//   scan_bench [--header]
#include "bench/bench_stats.h"
#include "comm/line_settings.h"
#include "scan/scanner.h"
#include "sim/simulator.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

constexpr Target sweepTarget{"<=", 1.2, 2, ""};
constexpr Target findTarget{"<", 3.0, 2, "s"};

std::vector<uint8_t> allUnits() {
    std::vector<uint8_t> units;
    for (int u = kFirstUnit; u <= kLastUnit; ++u) units.push_back(static_cast<uint8_t>(u));
    return units;
}

// A line with nobody on it: what is written to it is read and dropped.
class SilentLine {
public:
    SilentLine() {
        char name[128] = {};
        if (openpty(&master_, &device_, name, nullptr, nullptr) != 0) return;
        termios tio{};
        tcgetattr(device_, &tio);
        cfmakeraw(&tio);
        tcsetattr(device_, TCSANOW, &tio);
        path_ = name;
        drain_ = std::thread([this] {
            uint8_t bytes[256];
            while (!stop_) {
                if (read(master_, bytes, sizeof bytes) <= 0) usleep(1000);
            }
        });
    }
    ~SilentLine() {
        stop_ = true;
        if (drain_.joinable()) {
            // Closing the device side ends the read on the master side with EIO.
            ::close(device_);
            drain_.join();
        }
        ::close(master_);
    }
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    int device_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread drain_;
};

void fullSweep() {
    SilentLine line;
    if (line.path().empty()) {
        std::printf("full sweep: no pseudo-terminal\n");
        return;
    }
    const SerialSetting setting{19200, 0};
    ScanRequest request;
    request.port = line.path();
    request.settings = {setting};
    request.units = allUnits();
    request.mode = ScanMode::fullSweep;
    Scanner scanner;
    const double start = wallUs();
    const ScanOutcome outcome = scanner.run(request, {});
    const double tookS = (wallUs() - start) / 1e6;
    // The line's own figure: each request on the wire, then its probe's time-out.
    const double requestUs = static_cast<double>(wireTimeUs(setting.baud, characterBits(0), kProbeRequestBytes));
    const double timeoutUs =
        1000.0 * probeTimeoutMs(setting, kProbeAnswerBytes, request.latencyMs);
    const double physicalS = request.units.size() * (requestUs + timeoutUs) / 1e6;
    std::printf("full sweep, 247 ids at 19200 8N1, silent line: %.2f s; the line's own figure "
                "%.2f s (247 x (request %.2f ms on the wire + time-out %.0f ms)); %zu found\n",
                tookS, physicalS, requestUs / 1000, timeoutUs / 1000, outcome.devices.size());
    printTarget("full sweep at 19200 8N1, 247 ids, against the line's own time", tookS / physicalS,
                sweepTarget, format("%.2f s against %.2f s", tookS, physicalS));
}

// Finds the station at unit 1 on a line at `line`; the seconds it took (NaN when it was not
// found), and the probes made.
double findStationAt(const sim::LineSettings& line, size_t& probes, size_t& badFrames) {
    sim::SimulatorOptions options;
    options.tcp = false;
    options.pty = true;
    options.ptyLine = line;
    sim::Simulator station(options);
    std::string error;
    if (!station.start(error)) {
        std::printf("find my station: the simulator did not start: %s\n", error.c_str());
        return NAN;
    }
    ScanRequest request;
    request.port = station.ptyPath();
    const uint8_t parities[] = {0, 1, 2};
    request.settings = settingsOrder(kScanRates, parities);
    request.units = allUnits();
    request.mode = ScanMode::findStation;
    Scanner scanner;
    const double start = wallUs();
    const ScanOutcome outcome =
        scanner.run(request, {[&](const ScanProgress& p) { probes = p.done; }, {}});
    const double tookS = (wallUs() - start) / 1e6;
    const bool found = outcome.devices.size() == 1 && outcome.devices[0].unit == 1 &&
                       outcome.devices[0].setting == SerialSetting{line.baud, line.parityIndex};
    badFrames = 0;
    for (const SettingReport& s : outcome.settings) badFrames += s.tally.badFrames();
    return found ? tookS : NAN;
}

void findStation() {
    size_t probes = 0, badFrames = 0;
    const double tookS = findStationAt({38400, 2}, probes, badFrames);
    const bool found = !std::isnan(tookS);
    // The same where the station is the last setting tried: every other one costs its probe.
    size_t lastProbes = 0, lastBad = 0;
    const double lastS = findStationAt({1200, 1}, lastProbes, lastBad);
    std::printf("find my station at unit 1, 38400 Even, among 8 rates x 3 parities: %.2f s, "
                "%zu probes, %s, %zu probes at other settings heard garbage\n",
                tookS, probes, found ? "found" : "NOT FOUND", badFrames);
    std::printf("the same with the station at 1200 Odd, the last of the 24 settings tried: %.2f s, "
                "%zu probes%s\n",
                lastS, lastProbes, std::isnan(lastS) ? ", NOT FOUND" : "");
    printTarget("find my station, unit 1 at 38400 Even among 24 settings", tookS, findTarget,
                format("%zu probes; at the last setting %.2f s", probes, lastS));
}

} // namespace

int main(int argc, char** argv) {
    const bool header = argc > 1 && std::strcmp(argv[1], "--header") == 0;
    if (header) std::printf("scan: a probe waits the answer's wire time, 3.5 characters and a 50 ms device latency\n");
    fullSweep();
    findStation();
    return 0;
}
