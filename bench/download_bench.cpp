// A firmware download of 1 MiB to the station simulator: MB_Update, the program's own download
// thread, against a plain loop of the same Write File Record requests through libmodbus. The
// two take turns, several times, against the same simulator.
//
//   download_bench --label "same core" --sim-tcp 127.0.0.1:Q [--sim-pty /dev/pts/M]
//                  [--reps 7] [--header]
//
// Each line: records per second, the time per record, the CPU time of the whole process per
// record (both of MB_Update's threads), and the ratio of the times per record Tarvolin /
// libmodbus; rates are the median and worst of the repetitions. Then the row's target line
// (bench_stats.h), with the 99th percentile of the time per single record: for MB_Update the
// time between two of its requests, as the traffic monitor that the program always attaches to
// the link notes them; for the loop, each turn of it.
//
// Over the pty the RTU quiet time is kept before every record: MB_Update's engine keeps it by
// itself, the libmodbus loop pauses for it, as the engine bench's clients do.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/libmodbus_client.h"
#include "comm/link.h"
#include "comm/rtu_receiver.h"
#include "download/mb_update.h"
#include "download/record_plan.h"
#include "monitor/traffic_log.h"

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

constexpr size_t imageBytes = 1024 * 1024;
constexpr uint32_t ptyBaud = 115200;

// How each side waits, by link. Where the two differ, the CPU time per record says what each
// way costs.
constexpr const char* waits[] = {
    /* TCP */ "waits differ: MB_Update looks for the answer for up to 40 us, yielding the core, "
              "before it sleeps; the loop sleeps in select",
    /* pty */
    "waits differ: MB_Update spends the last 150 us of the quiet time awake, the loop "
    "sleeps it; both sleep until the answer comes",
};
// Time per record Tarvolin / libmodbus, median (and 99th percentile beside it).
constexpr Target ratioTarget{"<=", 1.0, 2, ""};

struct Options {
    std::string label = "-";
    std::string simTcp, simPty;
    int reps = 7; // TCP transfers take a third of a second each: the median of seven is steady
    bool header = false;
};

struct Transfer {
    bool ok = false;
    int records = 0;
    double seconds = 0;
    double cpuUs = 0;
    std::vector<double> recordUs; // each record's time
};

// Figures of several transfers of one client.
struct Transfers {
    std::vector<Transfer> runs;
    int failed = 0;

    void add(const Transfer& t) {
        if (t.ok)
            runs.push_back(t);
        else
            ++failed;
    }
    std::vector<double> rates() const {
        std::vector<double> r;
        for (const Transfer& t : runs) r.push_back(t.records / t.seconds);
        std::sort(r.begin(), r.end());
        return r;
    }
    double medianRate() const {
        const std::vector<double> r = rates();
        return r.empty() ? NAN : r[r.size() / 2];
    }
    double worstRate() const {
        const std::vector<double> r = rates();
        return r.empty() ? NAN : r.front();
    }
    double recordPercentileUs(double p) const {
        Samples all;
        for (const Transfer& t : runs)
            all.roundTripsUs.insert(all.roundTripsUs.end(), t.recordUs.begin(), t.recordUs.end());
        return all.percentile(p);
    }
    double cpuPerRecordUs() const {
        double cpu = 0;
        double records = 0;
        for (const Transfer& t : runs) {
            cpu += t.cpuUs;
            records += t.records;
        }
        return records > 0 ? cpu / records : NAN;
    }
};

// A firmware image the station takes into file 1: its header line, then the image.
QByteArray firmwareFile() {
    QByteArray bytes("KLP1\r\n");
    std::mt19937 random(8);
    for (size_t i = 0; i < imageBytes; ++i) bytes.append(static_cast<char>(random()));
    return bytes;
}

template <class F> auto quietly(F&& f) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    auto result = f();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);
    return result;
}

// The link MB_Update sends over, as the window's link is opened by Open.
bool openTarvolin(ModbusLink& link, bool tcp, const std::string& where) {
    if (tcp) return link.tcpConnect(where.c_str()) == 1;
    return quietly([&] { return link.serialOpen(where.c_str(), ptyBaud, 0); }) == 1;
}

void closeTarvolin(ModbusLink& link) {
    quietly([&] {
        link.close();
        return 0;
    });
}

Transfer runUpdater(MB_Update& updater, ModbusLink& link, TrafficLog& traffic, const QString& path,
                    bool tcp, const std::string& where) {
    Transfer t;
    if (!openTarvolin(link, tcp, where)) return t;
    const uint64_t firstFrame = traffic.endSeq();
    int sent = 0;
    int planned = -1;
    QEventLoop loop;
    const auto progress = QObject::connect(&updater, &MB_Update::progress, [&](int s, int p) {
        sent = s;
        planned = p;
    });
    const auto finished =
        QObject::connect(&updater, &MB_Update::transferFinished, &loop, &QEventLoop::quit);
    const double cpu0 = processCpuUs();
    const double t0 = wallUs();
    QTimer::singleShot(0, [&] { updater.startDownload(path); });
    loop.exec();
    t.seconds = (wallUs() - t0) / 1e6;
    t.cpuUs = processCpuUs() - cpu0;
    QObject::disconnect(progress);
    QObject::disconnect(finished);
    closeTarvolin(link);
    t.records = sent;
    t.ok = planned > 0 && sent == planned;
    double lastUs = NAN;
    traffic.forEach(firstFrame, traffic.endSeq(), [&](const TrafficRecord& r) {
        if (r.direction != TrafficEvent::Direction::request || r.attempt != 0) return;
        const double us = static_cast<double>(r.wallUs);
        if (!std::isnan(lastUs)) t.recordUs.push_back(us - lastUs);
        lastUs = us;
    });
    return t;
}

// The same requests in a plain loop, planned from the same file by the same rules.
Transfer runLibmodbus(const QByteArray& file, bool tcp, const std::string& where) {
    Transfer t;
    LibmodbusClient client;
    if (!(tcp ? client.connectTcp(where) : client.connectRtu(where))) return t;
    const double pauseUs = tcp ? 0 : quietTimeMs(ptyBaud) * 1000.0;
    const double cpu0 = processCpuUs();
    const double t0 = wallUs();
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.constData()),
                                         static_cast<size_t>(file.size()));
    const DownloadPlan plan = planDownload("firmware.bin", bytes);
    bool ok = plan.verdict == PlanVerdict::Send;
    for (const PlannedRecord& record : plan.records) {
        if (!ok) break;
        const RecordPayload payload = recordPayload(bytes, record);
        const double r0 = wallUs();
        if (pauseUs > 0) sleepUs(pauseUs);
        ok = client.writeFileRecord(plan.fileNumber, record.recordNumber, payload.data.data(),
                                    payload.dataLength);
        t.recordUs.push_back(wallUs() - r0);
        if (ok) ++t.records;
    }
    t.seconds = (wallUs() - t0) / 1e6;
    t.cpuUs = processCpuUs() - cpu0;
    t.ok = ok;
    return t;
}

void printHeader() {
    std::printf("%-10s %-4s %-21s | %-37s | %-37s | %s\n", "placement", "link", "download 1 MiB",
                "Tarvolin MB_Update", "libmodbus loop", "time");
    std::printf("%-10s %-4s %-21s | %8s %8s %8s %8s  | %8s %8s %8s %8s  | %s\n", "", "", "",
                "rec/s", "us/rec", "worst/s", "cpu us", "rec/s", "us/rec", "worst/s", "cpu us",
                "us/rec T/L");
}

void printRow(const Options& o, bool tcp, int records, const Transfers& t, const Transfers& l) {
    const double ratio = l.medianRate() / t.medianRate();
    char what[32];
    std::snprintf(what, sizeof what, "%d records", records);
    std::printf("%-10s %-4s %-21s | %8s %8s %8s %8s  | %8s %8s %8s %8s  | %5s\n", o.label.c_str(),
                tcp ? "TCP" : "pty", what, figure(t.medianRate(), 0).c_str(),
                figure(1e6 / t.medianRate(), 1).c_str(), figure(t.worstRate(), 0).c_str(),
                figure(t.cpuPerRecordUs(), 1).c_str(), figure(l.medianRate(), 0).c_str(),
                figure(1e6 / l.medianRate(), 1).c_str(), figure(l.worstRate(), 0).c_str(),
                figure(l.cpuPerRecordUs(), 1).c_str(), figure(ratio, 2).c_str());
    if (t.failed || l.failed)
        std::printf("%-10s %-4s %-21s   failed transfers: Tarvolin %d, libmodbus %d\n", "", "", "",
                    t.failed, l.failed);
    const double p99T = t.recordPercentileUs(0.99), p99L = l.recordPercentileUs(0.99);
    printTarget(
        format("%s %s download 1 MiB, time per record T/L", o.label.c_str(), tcp ? "TCP" : "pty"),
        ratio, ratioTarget,
        format("%s / %s records/s; p99 %s / %s us, cpu %s / %s us a record (MB_Update / "
               "loop, %zu / %zu transfers); %s",
               figure(t.medianRate(), 0).c_str(), figure(l.medianRate(), 0).c_str(),
               figure(p99T, 1).c_str(), figure(p99L, 1).c_str(),
               figure(t.cpuPerRecordUs(), 1).c_str(), figure(l.cpuPerRecordUs(), 1).c_str(),
               t.runs.size(), l.runs.size(), waits[tcp ? 0 : 1]),
        p99T / p99L);
}

bool runLink(const Options& o, MB_Update& updater, ModbusLink& link, TrafficLog& traffic,
             const QString& path, const QByteArray& file, bool tcp, int reps) {
    const std::string& where = tcp ? o.simTcp : o.simPty;
    if (where.empty()) return true;
    Transfers t, l;
    for (int rep = 0; rep < reps; ++rep) {
        if (rep % 2 == 0) t.add(runUpdater(updater, link, traffic, path, tcp, where));
        l.add(runLibmodbus(file, tcp, where));
        if (rep % 2 == 1) t.add(runUpdater(updater, link, traffic, path, tcp, where));
    }
    const int records = !t.runs.empty() ? t.runs.front().records : 0;
    printRow(o, tcp, records, t, l);
    return t.failed == 0 && l.failed == 0;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--label")
            o.label = value();
        else if (a == "--sim-tcp")
            o.simTcp = value();
        else if (a == "--sim-pty")
            o.simPty = value();
        else if (a == "--reps")
            o.reps = std::max(1, std::atoi(value().c_str()));
        else if (a == "--header")
            o.header = true;
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: download_bench [--label TEXT] [--sim-tcp HOST:PORT] "
                             "[--sim-pty PATH] [--reps N] [--header]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("firmware.bin");
    const QByteArray file = firmwareFile();
    {
        QFile out(path);
        if (!dir.isValid() || !out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
            return 1;
    }
    if (o.header) printHeader();
    // The link with its traffic monitor, as the window keeps them.
    TrafficLog traffic;
    ModbusLink link;
    link.setTrafficSink(&traffic);
    MB_Update updater(link);
    bool ok = runLink(o, updater, link, traffic, path, file, true, o.reps);
    // Over the pty the quiet time dominates: one transfer each is enough to show it.
    ok = runLink(o, updater, link, traffic, path, file, false, 1) && ok;
    link.setTrafficSink(nullptr);
    return ok ? 0 : 1;
}
