// Reading a whole fleet: tarvolin-cli reads the Data 1 map (every row) of each station of a
// simulated fleet over loopback TCP, --jobs stations at a time, against libmodbus clients
// flooding the same fleet from as many connections with the very same requests, in the same
// run. The simulator (`tarvolin-sim --stations N`) runs in a process of its own on its own
// core; this program and the command line it starts run on the core they were given.
//
//   fleet_bench --cli build/app/tarvolin-cli --base 127.1.0.1:1502 --stations 1000
//               --jobs 64 --work DIR [--sim-pid PID] [--scale] [--header]
//
// The requests: function 4 at unit 1, the blocks the engine's block plan makes of the Data 1
// map (regmap/block_plan.h, as StationSession::readRows plans them), in order, one request
// in flight per connection. The command line opens a connection for each station, so the
// reference flood does too: each of its threads takes the next station, connects, reads the
// station's blocks and closes. A second flood keeps one connection per thread, each to a
// station of its own spread over the fleet, and reads the same block sequence over and over:
// what the simulator serves without connection set-up. Both read the fleet several times over
// so that they last long enough to be timed. The target holds the command line against the
// first; the second is shown beside it, and so is the command line's work without its output
// and its process start: StationSession reading each station in this process, as many at once.
//
// Of the command line's process: the wall time from before its fork to its end, the largest
// resident set (getrusage of the child), and the largest number of open descriptors and of
// threads, sampled from /proc every 10 ms while it runs. Its standard output goes to
// /dev/null; its summary table (standard error) to a file in --work.
//
// --scale then runs the command line over the first 100, 300 and 1000 stations with --jobs 64,
// and over 300 and 1000 with --jobs 400 (the simulator serves at most 512 connections at once),
// and separates what a station costs (more stations, the same jobs) from
// what a link costs (more jobs at once) to say how far one process goes.
#include "bench/bench_stats.h"
#include "bench/libmodbus_client.h"
#include "comm/link.h"
#include "regmap/block_plan.h"
#include "sim/fleet_addresses.h"
#include "station/connection_spec.h"
#include "station/station_map.h"
#include "station/station_session.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

constexpr Target fleetTarget{">=", 0.8, 2, ""};
constexpr double sampleUs = 10000;
constexpr int floodRounds = 4;

struct Options {
    std::string cli;
    std::string base = "127.1.0.1:1502";
    unsigned stations = 1000;
    int jobs = 64;
    std::string work;
    long simPid = 0;
    bool scale = false;
    bool header = false;
};

struct Block {
    uint16_t start = 0;
    uint16_t quantity = 0;
};

// The requests of one station's read-all, as the command line makes them.
std::vector<Block> stationBlocks(std::size_t& rows) {
    const StationMap map = StationMap::build(GroupKind::Main, false);
    rows = map.size();
    std::vector<Block> blocks;
    for (std::size_t first = 0; first < map.rows.size();) {
        const BlockPlan plan = planBlock(map.rows, first);
        blocks.push_back({plan.startRegister, plan.quantity()});
        first = plan.nextPollPosition();
    }
    return blocks;
}

struct Flood {
    double seconds = 0;
    uint64_t transactions = 0;
    uint64_t failed = 0;
    uint64_t connections = 0;
    uint64_t refused = 0;
    double clientCpuS = NAN; // this process's CPU time over the flood
    double simCpuS = NAN;    // the simulator's
    double perSecond() const { return seconds > 0 ? double(transactions) / seconds : NAN; }
};

// The CPU time a process has had, user and system, in seconds; NaN when it cannot be read.
double cpuSecondsOf(long pid) {
    if (pid <= 0) return NAN;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which may hold spaces, start behind its ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return NAN;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const std::size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // utime and stime, fields 14 and 15 of stat(5), 12 and 13 from the state on.
    if (fields.size() < 13) return NAN;
    return (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

// Runs a flood, with the CPU time this process and the simulator spent on it.
template <class F> Flood measured(long simPid, F&& flood) {
    const double cpu = processCpuUs();
    const double sim = cpuSecondsOf(simPid);
    Flood f = flood();
    f.clientCpuS = (processCpuUs() - cpu) / 1e6;
    f.simCpuS = cpuSecondsOf(simPid) - sim;
    return f;
}

// Each thread takes the next station, connects, reads its blocks and closes: the command
// line's pattern.
Flood floodPerStation(const std::vector<std::string>& addresses, const std::vector<Block>& blocks,
                      int connections) {
    std::atomic<std::size_t> next{0};
    std::atomic<uint64_t> done{0}, failed{0}, opened{0}, refused{0};
    const double start = wallUs();
    std::vector<std::thread> threads;
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&] {
            uint16_t values[kMaxBlockRegisters];
            for (;;) {
                const std::size_t s = next.fetch_add(1);
                if (s >= addresses.size()) return;
                LibmodbusClient client;
                if (!client.connectTcp(addresses[s])) {
                    ++refused;
                    continue;
                }
                ++opened;
                for (const Block& b : blocks) {
                    if (client.readInputRegisters(b.start, b.quantity, values))
                        ++done;
                    else
                        ++failed;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    return {(wallUs() - start) / 1e6, done.load(), failed.load(), opened.load(), refused.load()};
}

// Each thread keeps one connection to a station of its own and reads the station's blocks
// over and over, `total` transactions in all.
Flood floodKept(const std::vector<std::string>& addresses, const std::vector<Block>& blocks,
                int connections, uint64_t total) {
    std::atomic<uint64_t> done{0}, failed{0}, opened{0}, refused{0};
    const double start = wallUs();
    std::vector<std::thread> threads;
    for (int t = 0; t < connections; ++t) {
        const std::string* address =
            &addresses[std::size_t(t) * addresses.size() / std::size_t(connections)];
        const uint64_t share =
            total / uint64_t(connections) + (uint64_t(t) < total % uint64_t(connections) ? 1 : 0);
        threads.emplace_back([&, address, share] {
            uint16_t values[kMaxBlockRegisters];
            LibmodbusClient client;
            if (!client.connectTcp(*address)) {
                ++refused;
                return;
            }
            ++opened;
            for (uint64_t i = 0; i < share; ++i) {
                const Block& b = blocks[i % blocks.size()];
                if (client.readInputRegisters(b.start, b.quantity, values))
                    ++done;
                else
                    ++failed;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    return {(wallUs() - start) / 1e6, done.load(), failed.load(), opened.load(), refused.load()};
}

// The command line's work without its output and its process: each thread takes the next
// station, opens it as the command line does and reads the whole Data 1 map through a
// StationSession.
Flood floodEngine(const std::vector<std::string>& addresses, int connections) {
    std::atomic<std::size_t> next{0};
    std::atomic<uint64_t> done{0}, failed{0}, opened{0}, refused{0};
    const double start = wallUs();
    std::vector<std::thread> threads;
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&] {
            for (;;) {
                const std::size_t s = next.fetch_add(1);
                if (s >= addresses.size()) return;
                ConnectionSpec line;
                line.address = addresses[s];
                ModbusLink link;
                if (!openConnection(link, line).opened) {
                    ++refused;
                    continue;
                }
                ++opened;
                StationSession station(link, line.unit, line.klp4);
                std::size_t blocks = 0;
                const std::vector<SnapshotRow> rows = station.readMap(
                    GroupKind::Main, [&](std::size_t, std::size_t total) { blocks = total; });
                bool whole = true;
                for (const SnapshotRow& r : rows) whole = whole && r.readResult == 0;
                if (whole)
                    done += blocks;
                else
                    failed += blocks;
                link.close();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    return {(wallUs() - start) / 1e6, done.load(), failed.load(), opened.load(), refused.load()};
}

int countDescriptors(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return 0;
    int n = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

// A field of /proc/PID/status in its own unit ("Threads", "VmHWM" in kB); -1 when it is not
// there.
long statusField(long pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

struct Watched {
    bool ok = false;
    int exitStatus = -1;
    double seconds = NAN;
    double maxRssMiB = NAN;
    double cpuS = NAN;
    int peakFds = 0;
    int peakThreads = 0;
};

// Runs the command with standard output on /dev/null and standard error in `errPath`,
// watching it from a thread of this process while it runs.
Watched runWatched(const std::vector<std::string>& args, const std::string& errPath) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Watched w;
    const double start = wallUs();
    const pid_t pid = fork();
    if (pid < 0) return w;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || err < 0) _exit(126);
        dup2(null, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(null);
        close(err);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::atomic<bool> ended{false};
    std::atomic<int> peakFds{0}, peakThreads{0};
    std::thread sampler([&] {
        while (!ended.load()) {
            peakFds = std::max(peakFds.load(), countDescriptors(pid));
            peakThreads = std::max<int>(peakThreads.load(), int(statusField(pid, "Threads")));
            sleepUs(sampleUs);
        }
    });
    int status = 0;
    rusage usage{};
    const pid_t waited = wait4(pid, &status, 0, &usage);
    w.seconds = (wallUs() - start) / 1e6;
    ended = true;
    sampler.join();
    if (waited != pid) return w;
    w.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    w.ok = w.exitStatus == 0;
    w.maxRssMiB = double(usage.ru_maxrss) / 1024.0;
    w.cpuS = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    w.peakFds = peakFds.load();
    w.peakThreads = peakThreads.load();
    return w;
}

// The stations file of the first `count` stations: s0001, s0002, ...
std::string writeStationsFile(const std::string& dir, const std::vector<std::string>& addresses,
                              std::size_t count) {
    const std::string path = dir + "/fleet-" + std::to_string(count) + ".csv";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return {};
    for (std::size_t i = 0; i < count; ++i)
        std::fprintf(f, "s%04zu,tcp,%s,1,,\n", i + 1, addresses[i].c_str());
    std::fclose(f);
    return path;
}

Watched runCli(const Options& o, const std::vector<std::string>& addresses, std::size_t stations,
               int jobs) {
    const std::string file = writeStationsFile(o.work, addresses, stations);
    if (file.empty()) return {};
    const std::string err =
        o.work + "/cli-" + std::to_string(stations) + "-" + std::to_string(jobs) + ".err";
    Watched w = runWatched(
        {o.cli, "read", "--stations", file, "--jobs", std::to_string(jobs), "--format", "json"},
        err);
    if (!w.ok) {
        std::printf("tarvolin-cli over %zu stations, --jobs %d: exit status %d; the end of its "
                    "standard error (%s):\n",
                    stations, jobs, w.exitStatus, err.c_str());
        std::fflush(stdout);
        const std::string tail = "tail -n 5 '" + err + "'";
        if (std::system(tail.c_str()) != 0) std::printf("(none)\n");
    }
    return w;
}

void printFlood(const char* what, const Flood& f) {
    std::printf("%s: %llu transactions in %.3f s, %.0f transactions/s; %llu connections; CPU "
                "%.2f s here, %.2f s in the simulator%s%s\n",
                what, (unsigned long long)f.transactions, f.seconds, f.perSecond(),
                (unsigned long long)f.connections, f.clientCpuS, f.simCpuS,
                f.failed ? format(", %llu FAILED", (unsigned long long)f.failed).c_str() : "",
                f.refused ? format(", %llu REFUSED", (unsigned long long)f.refused).c_str() : "");
}

// The most links --scale opens at once: the simulator serves at most 512 connections at once
// in a fleet and closes the ones beyond, and a connection the command line has closed counts
// there until the simulator has read its end; on a loaded machine 500 links reach the limit.
constexpr int wideJobs = 400;

// `main` is the run over the whole fleet with --jobs, taken as its row when it has the same
// figures.
void scale(const Options& o, const std::vector<std::string>& addresses, std::size_t blocks,
           const Watched& main) {
    struct Row {
        std::size_t stations;
        int jobs;
        Watched w;
    };
    const Row plan[] = {{1, 1, {}},     {100, 64, {}},       {300, 64, {}},
                        {1000, 64, {}}, {300, wideJobs, {}}, {1000, wideJobs, {}}};
    std::vector<Row> rows;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    std::printf("scale: tarvolin-cli over the first N stations; open files allowed here %llu "
                "(hard %llu)\n",
                (unsigned long long)files.rlim_cur, (unsigned long long)files.rlim_max);
    std::printf("  %8s %6s %8s %10s %12s %10s %8s %9s\n", "stations", "jobs", "wall s", "tx/s",
                "peak RSS MiB", "peak fds", "threads", "CPU s");
    for (const Row& p : plan) {
        if (p.stations > addresses.size()) continue;
        const bool same = p.stations == addresses.size() && p.jobs == o.jobs;
        const Watched w = same ? main : runCli(o, addresses, p.stations, p.jobs);
        rows.push_back({p.stations, p.jobs, w});
        std::printf("  %8zu %6d %8.2f %10.0f %12.1f %10d %8d %9.2f%s\n", p.stations, p.jobs,
                    w.seconds, w.ok ? double(p.stations * blocks) / w.seconds : NAN, w.maxRssMiB,
                    w.peakFds, w.peakThreads, w.cpuS, w.ok ? "" : "  FAILED");
        std::fflush(stdout);
    }
    const auto find = [&](std::size_t n, int jobs) -> const Watched* {
        for (const Row& r : rows)
            if (r.stations == n && r.jobs == jobs && r.w.ok) return &r.w;
        return nullptr;
    };
    // Per station between two runs whose 64 links were all busy all along: the first stations
    // of a run still see the allocator's arenas grow.
    const Watched* some = find(300, 64);
    const Watched* many = find(1000, 64);
    const Watched* wide = find(1000, wideJobs);
    if (some == nullptr || many == nullptr) {
        std::printf("scale: no figures per station (a run failed)\n");
        return;
    }
    const double stationKiB = (many->maxRssMiB - some->maxRssMiB) * 1024.0 / 700.0;
    const double stationFds = double(many->peakFds - some->peakFds) / 700.0;
    const double stationMs = (many->seconds - some->seconds) * 1000.0 / 700.0;
    std::printf("per station (300 -> 1000 stations, --jobs 64): %.1f KiB, %.3f descriptors, "
                "%.2f ms of wall time\n",
                stationKiB, stationFds, stationMs);
    // The links open at once are the threads beyond the 64 jobs' that the sampler saw. What a
    // link holds depends on how many links are building their station's output at the same
    // moment, so the figure is given as a range: the whole process per link at 64 links, and
    // what each further link added up to wideJobs.
    const Watched* one = find(1, 1);
    const int moreLinks = wide == nullptr ? 0 : wide->peakThreads - many->peakThreads;
    if (one == nullptr || moreLinks <= 0) {
        std::printf("per link: no figure (a run with one station or with --jobs %d failed, or "
                    "opened no more links)\n",
                    wideJobs);
        return;
    }
    const double atManyKiB = (many->maxRssMiB - one->maxRssMiB) * 1024.0 / 63.0;
    const double furtherKiB = (wide->maxRssMiB - many->maxRssMiB) * 1024.0 / moreLinks;
    const double linkFds = double(wide->peakFds - many->peakFds) / moreLinks;
    const int baseFds = one->peakFds - int(std::lround(linkFds));
    std::printf("per link: %.2f descriptors and 1 thread (--jobs 64 -> %d, %d more links at the "
                "peak); memory %.0f KiB each at 64 links (against one station alone, %.0f MiB), "
                "%.0f KiB each further link up to %d\n",
                linkFds, wideJobs, moreLinks, atManyKiB, one->maxRssMiB, furtherKiB, wideJobs);
    const double tenK64 = many->maxRssMiB + 9000 * stationKiB / 1024.0;
    const double tenKLow = one->maxRssMiB + (10000 * furtherKiB + 10000 * stationKiB) / 1024.0;
    const double tenKHigh = one->maxRssMiB + (10000 * atManyKiB + 10000 * stationKiB) / 1024.0;
    std::printf("10,000 stations, on these figures: --jobs 64 about %.0f MiB, %d descriptors, "
                "%.0f s at this run's rate; --jobs 10000 %.0f to %.0f MiB, %d descriptors, "
                "10,000 threads\n",
                tenK64, many->peakFds, many->seconds * 10.0, tenKLow, tenKHigh,
                baseFds + int(std::lround(10000 * linkFds)));
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--cli")
            o.cli = value();
        else if (a == "--base")
            o.base = value();
        else if (a == "--stations")
            o.stations = unsigned(std::stoul(value()));
        else if (a == "--jobs")
            o.jobs = std::stoi(value());
        else if (a == "--work")
            o.work = value();
        else if (a == "--sim-pid")
            o.simPid = std::stol(value());
        else if (a == "--scale")
            o.scale = true;
        else if (a == "--header")
            o.header = true;
        else
            return false;
    }
    return !o.cli.empty() && !o.work.empty() && o.jobs > 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: fleet_bench --cli PATH --work DIR [--base ADDR:PORT] "
                             "[--stations N] [--jobs N] [--sim-pid PID] [--scale] [--header]\n");
        return 2;
    }
    const sim::FleetPlan plan = sim::planFleet(o.base, o.stations);
    if (plan.status != sim::FleetPlanStatus::ok) {
        std::fprintf(stderr, "fleet_bench: %s\n", sim::fleetPlanError(plan, o.base).c_str());
        return 2;
    }
    std::vector<std::string> addresses;
    for (unsigned i = 0; i < o.stations; ++i) addresses.push_back(sim::fleetAddress(plan, i));
    std::size_t rows = 0;
    const std::vector<Block> blocks = stationBlocks(rows);
    const uint64_t total = uint64_t(o.stations) * blocks.size();
    if (o.header)
        std::printf("fleet: %u stations from %s, Data 1 of %zu rows in %zu requests (function 4) "
                    "a station, %llu transactions in all, %d connections at a time; the libmodbus "
                    "floods read the fleet %d times over\n",
                    o.stations, o.base.c_str(), rows, blocks.size(), (unsigned long long)total,
                    o.jobs, floodRounds);

    // The floods read the fleet `floodRounds` times over, so that each lasts long enough to
    // be timed; their rates compare with the command line's single pass.
    std::vector<std::string> rounds;
    for (int r = 0; r < floodRounds; ++r)
        rounds.insert(rounds.end(), addresses.begin(), addresses.end());
    const Flood perStation =
        measured(o.simPid, [&] { return floodPerStation(rounds, blocks, o.jobs); });
    printFlood("libmodbus flood, a connection per station", perStation);
    const Flood kept = measured(
        o.simPid, [&] { return floodKept(addresses, blocks, o.jobs, total * floodRounds); });
    printFlood("libmodbus flood, connections kept", kept);
    const Flood engine = measured(o.simPid, [&] { return floodEngine(addresses, o.jobs); });
    printFlood("Tarvolin's StationSession in this process, a connection per station, no output",
               engine);
    const double simBefore = cpuSecondsOf(o.simPid);
    const Watched cli = runCli(o, addresses, o.stations, o.jobs);
    const double simCli = cpuSecondsOf(o.simPid) - simBefore;
    const double cliRate = cli.ok ? double(total) / cli.seconds : NAN;
    std::printf("tarvolin-cli read --stations (%u) --jobs %d --format json: %.3f s, %.0f "
                "transactions/s, peak RSS %.1f MiB, peak %d descriptors, %d threads; CPU %.2f s, "
                "%.2f s in the simulator\n",
                o.stations, o.jobs, cli.seconds, cliRate, cli.maxRssMiB, cli.peakFds,
                cli.peakThreads, cli.cpuS, simCli);
    if (o.simPid > 0)
        std::printf("the simulator: %.1f MiB resident at most, %ld threads\n",
                    double(statusField(o.simPid, "VmHWM")) / 1024.0,
                    statusField(o.simPid, "Threads"));
    const bool floodWhole = perStation.failed == 0 && perStation.refused == 0;
    printTarget(format("fleet read, %u stations, --jobs %d, tarvolin-cli / libmodbus flood",
                       o.stations, o.jobs),
                floodWhole ? cliRate / perStation.perSecond() : NAN, fleetTarget,
                format("%.0f against %.0f tx/s; kept connections %.0f, ratio %.2f; "
                       "StationSession alone %.0f; %.2f s, %.0f MiB, %d fds",
                       cliRate, perStation.perSecond(), kept.perSecond(),
                       cliRate / kept.perSecond(), engine.perSecond(), cli.seconds, cli.maxRssMiB,
                       cli.peakFds));
    if (o.scale) scale(o, addresses, blocks.size(), cli);
    return 0;
}
