// Tarvolin's Modbus engine side by side with libmodbus's client, against the same slaves in
// the same run: libmodbus's server for the register functions, the station simulator for
// Write File Record, over loopback TCP and over a pseudo-terminal. The two clients take
// turns, a batch each per repetition, so that both see the same machine.
//
//   engine_bench --label "same core" --tcp 127.0.0.1:P --pty /dev/pts/N
//                --sim-tcp 127.0.0.1:Q --sim-pty /dev/pts/M [--tcp-ops 3000]
//                [--pty-ops 500] [--header]
//
// Each line: operations per second of the time spent in the transactions, median and 99th
// percentile round trip, CPU time of the client per transaction, and the ratio of the median
// round trips Tarvolin / libmodbus; then the target line of the row (bench_stats.h), which also
// says how each client waits for its answer. The engine keeps every frame in a traffic monitor,
// as the window's link always does.
//
// On the serial line every request must follow at least the RTU quiet time after the last
// byte on the line (2 ms from 19200 baud on). libmodbus leaves that to its caller; Tarvolin's
// engine keeps it itself, counting silence that has already passed, and still looks at the
// line for stray bytes to drop. Both clients are given the same pause of the quiet time before
// each request, outside the timed round trip; the time Tarvolin's engine then spends in its
// quiet-line wait (it should find the line quiet and only look) is set aside, and shown in
// notes after the pty rows with the ratios it would give if counted. Further notes show the
// wait itself and what a loop without pauses costs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/libmodbus_client.h"
#include "comm/function_codes.h"
#include "comm/link.h"
#include "comm/rtu.h"
#include "comm/rtu_receiver.h"
#include "monitor/traffic_log.h"

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

constexpr uint8_t unit = 1;
constexpr uint32_t ptyBaud = 115200;
// A firmware file of the station takes 128-byte records in order from record 0.
constexpr uint16_t downloadFile = 1;
constexpr int warmUps = 20;
// Transactions a client runs before the other takes its turn.
constexpr int tcpChunk = 100;
constexpr int ptyChunk = 25;

struct Options {
    std::string label = "-";
    std::string tcp, pty, simTcp, simPty;
    int tcpOps = 3000;
    int ptyOps = 500;
    bool header = false;
    // "tarvolin" or "libmodbus": run that client alone (for profiling one of them).
    std::string only;
    // Only the transactions whose name contains this text.
    std::string kinds;
};

enum class Link { Tcp, Pty };
enum class Kind { Read125, Read1, Write2, FileRecord128 };

// How each client waits for its answer, by link. Where the two differ, the CPU time per
// transaction beside the round trips says what each way costs.
constexpr const char* waits[] = {
    /* TCP */ "waits differ: Tarvolin looks for the answer for up to 40 us, yielding the core, "
              "before it sleeps; libmodbus sleeps in select",
    /* pty */ "both sleep until the answer comes",
};
// Round trips Tarvolin / libmodbus, median (and 99th percentile beside it).
constexpr Target ratioTarget{"<=", 1.0, 2, ""};
// After a pause of the quiet time the wait only looks at the line: at most 1 % of it.
constexpr double quietLookShare = 0.01;

struct KindInfo {
    Kind kind;
    const char* name;
};
constexpr KindInfo kinds[] = {
    {Kind::Read125, "read 125 input regs"},
    {Kind::Read1, "read 1 input reg"},
    {Kind::Write2, "write 2 registers"},
    {Kind::FileRecord128, "write file rec 128 B"},
};

uint8_t recordData[128];
const uint16_t registerValues[2] = {0x1234, 0x5678};
const uint8_t registerBytes[4] = {0x12, 0x34, 0x56, 0x78};

// The engine prints its port messages on standard output; they have no place in the table.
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

// One client's way of doing each kind of transaction; `step` numbers the file records.
class Client {
public:
    virtual ~Client() = default;
    virtual bool open(Link link, const std::string& where) = 0;
    virtual void close() = 0;
    virtual bool run(Kind kind, int step) = 0;
    // Time the client has spent keeping the RTU quiet time so far, in microseconds.
    virtual double quietWaitUs() const { return 0; }
};

// The one traffic monitor of the process, as the window has one for its link.
TrafficLog& traffic() {
    static TrafficLog log;
    return log;
}

// The engine as the program uses it: one link of its own, called on this thread (the window
// hands the same calls to the link's thread; link_bench measures what that hop costs).
class TarvolinClient final : public Client {
public:
    TarvolinClient() { link_.setTrafficSink(&traffic()); }
    ~TarvolinClient() override { link_.setTrafficSink(nullptr); }
    bool open(Link link, const std::string& where) override {
        if (link == Link::Tcp) return link_.tcpConnect(where.c_str()) == 1;
        return quietly([&] { return link_.serialOpen(where.c_str(), ptyBaud, 0); }) == 1;
    }
    void close() override {
        quietly([this] {
            link_.close();
            return 0;
        });
    }
    bool run(Kind kind, int step) override {
        uint8_t buffer[253];
        switch (kind) {
        case Kind::Read125:
            return link_.readInputRegisters(unit, fcReadInputRegisters, 0, buffer, 125, 250) == rcOk;
        case Kind::Read1:
            return link_.readInputRegisters(unit, fcReadInputRegisters, 0, buffer, 1, 2) == rcOk;
        case Kind::Write2:
            return link_.writeRegisters(unit, fcWriteMultipleRegisters, 0, registerBytes, 2, 4) ==
                   rcOk;
        case Kind::FileRecord128:
            return link_.writeFileRecord(unit, fcWriteFileRecord, 6, downloadFile,
                                         static_cast<uint16_t>(step), recordData, 64, 128) == rcOk;
        }
        return false;
    }

    double quietWaitUs() const override { return static_cast<double>(link_.quietWaitSpentUs()); }
    // The engine's quiet-line wait by itself, as a request would begin with it.
    void waitLineQuiet() {
        if (RtuLine* line = link_.rtuLine()) line->waitLineQuiet();
    }

private:
    ModbusLink link_;
};

class ReferenceClient final : public Client {
public:
    bool open(Link link, const std::string& where) override {
        return link == Link::Tcp ? client_.connectTcp(where) : client_.connectRtu(where);
    }
    void close() override { client_.close(); }
    bool run(Kind kind, int step) override {
        uint16_t registers[125];
        switch (kind) {
        case Kind::Read125:
            return client_.readInputRegisters(0, 125, registers);
        case Kind::Read1:
            return client_.readInputRegisters(0, 1, registers);
        case Kind::Write2:
            return client_.writeRegisters(0, 2, registerValues);
        case Kind::FileRecord128:
            return client_.writeFileRecord(downloadFile, static_cast<uint16_t>(step), recordData,
                                           128);
        }
        return false;
    }

private:
    LibmodbusClient client_;
};

// Times `ops` transactions on an open client; pauseUs goes before each request, untimed. File
// records are numbered from 0, as a download starts.
void timeChunk(Client& client, Kind kind, int ops, double pauseUs, Samples& s) {
    for (int step = 0; step < ops; ++step) {
        if (pauseUs > 0) sleepUs(pauseUs);
        const double q0 = client.quietWaitUs();
        const double cpu0 = threadCpuUs();
        const double t0 = wallUs();
        const bool ok = client.run(kind, step);
        const double t1 = wallUs();
        s.cpuUs += threadCpuUs() - cpu0;
        const double waited = client.quietWaitUs() - q0;
        if (ok) {
            s.roundTripsUs.push_back(t1 - t0 - waited);
            s.setAsideUs.push_back(waited);
        } else {
            ++s.failed;
        }
    }
}

void warmUp(Client& client, Kind kind, double pauseUs) {
    Samples ignored;
    timeChunk(client, kind, warmUps, pauseUs, ignored);
}

void printHeader() {
    std::printf("%-10s %-4s %-21s | %-37s | %-37s | %s\n", "placement", "link", "transaction",
                "Tarvolin", "libmodbus", "median");
    std::printf("%-10s %-4s %-21s | %8s %8s %8s %8s  | %8s %8s %8s %8s  | %s\n", "", "", "",
                "ops/s", "med us", "p99 us", "cpu us", "ops/s", "med us", "p99 us", "cpu us",
                "T/L");
}

void printRow(const Options& o, Link link, const char* kind, const Samples& t, const Samples& l) {
    const double ratio = t.median() / l.median();
    const char* linkName = link == Link::Tcp ? "TCP" : "pty";
    std::printf("%-10s %-4s %-21s | %8s %8s %8s %8s  | %8s %8s %8s %8s  | %5s\n", o.label.c_str(),
                linkName, kind, figure(t.perSecond(), 0).c_str(), figure(t.median(), 1).c_str(),
                figure(t.percentile(0.99), 1).c_str(), figure(t.cpuPerOpUs(), 1).c_str(),
                figure(l.perSecond(), 0).c_str(), figure(l.median(), 1).c_str(),
                figure(l.percentile(0.99), 1).c_str(), figure(l.cpuPerOpUs(), 1).c_str(),
                figure(ratio, 2).c_str());
    if (t.failed || l.failed)
        std::printf("%-10s %-4s %-21s   failed transactions: Tarvolin %d, libmodbus %d\n", "", "",
                    "", t.failed, l.failed);
    std::fflush(stdout);
    if (!o.only.empty()) return;
    printTarget(format("%s %s %s, median round trip T/L%s", o.label.c_str(), linkName, kind,
                       link == Link::Pty ? ", quiet-line wait set aside" : ""),
                ratio, ratioTarget,
                format("p99 %s / %s us, cpu %s / %s us a transaction (Tarvolin / libmodbus); %s",
                       figure(t.percentile(0.99), 1).c_str(), figure(l.percentile(0.99), 1).c_str(),
                       figure(t.cpuPerOpUs(), 1).c_str(), figure(l.cpuPerOpUs(), 1).c_str(),
                       waits[link == Link::Tcp ? 0 : 1]),
                t.percentile(0.99) / l.percentile(0.99));
}

// Both clients are connected to the slave at once and take turns in chunks, the order
// changing each time, so that both meet the same load on the machine. libmodbus opens the
// serial line first: Tarvolin's engine claims the line for itself, and only later opens are
// turned away.
bool runLink(const Options& o, Link link) {
    const std::string& peer = link == Link::Tcp ? o.tcp : o.pty;
    const std::string& sim = link == Link::Tcp ? o.simTcp : o.simPty;
    const int ops = link == Link::Tcp ? o.tcpOps : o.ptyOps;
    const int chunk = link == Link::Tcp ? tcpChunk : ptyChunk;
    const double pauseUs = link == Link::Pty ? quietTimeMs(ptyBaud) * 1000.0 : 0;
    const bool runT = o.only.empty() || o.only == "tarvolin";
    const bool runL = o.only.empty() || o.only == "libmodbus";
    bool ok = true;
    struct SetAside {
        const char* kind;
        Samples t, l;
    };
    std::vector<SetAside> quietWaits;
    for (const KindInfo& k : kinds) {
        const std::string& where = k.kind == Kind::FileRecord128 ? sim : peer;
        if (where.empty() || std::string(k.name).find(o.kinds) == std::string::npos) continue;
        ReferenceClient reference;
        TarvolinClient tarvolin;
        Samples t, l;
        if ((runL && !reference.open(link, where)) || (runT && !tarvolin.open(link, where))) {
            std::printf("%-10s %-4s %-21s   cannot open %s\n", o.label.c_str(),
                        link == Link::Tcp ? "TCP" : "pty", k.name, where.c_str());
            ok = false;
            continue;
        }
        if (runL) warmUp(reference, k.kind, pauseUs);
        if (runT) warmUp(tarvolin, k.kind, pauseUs);
        for (int done = 0, turn = 0; done < ops; done += chunk, ++turn) {
            const int n = std::min(chunk, ops - done);
            if (turn % 2 == 0 && runT) timeChunk(tarvolin, k.kind, n, pauseUs, t);
            if (runL) timeChunk(reference, k.kind, n, pauseUs, l);
            if (turn % 2 == 1 && runT) timeChunk(tarvolin, k.kind, n, pauseUs, t);
        }
        if (runT) tarvolin.close();
        if (runL) reference.close();
        printRow(o, link, k.name, t, l);
        if (link == Link::Pty) quietWaits.push_back({k.name, t, l});
        ok = ok && t.failed == 0 && l.failed == 0 &&
             (!o.only.empty() || !std::isnan(t.median() / l.median()));
    }
    // The pty rows leave out the time Tarvolin's engine spent in its quiet-line wait, which
    // libmodbus does not keep; here is that time, and the ratios with it put back.
    for (const SetAside& q : quietWaits) {
        Samples with = q.t;
        for (size_t i = 0; i < with.roundTripsUs.size(); ++i)
            with.roundTripsUs[i] += with.setAsideUs[i];
        Samples waits;
        waits.roundTripsUs = q.t.setAsideUs;
        std::printf("%-10s pty  %-21s   quiet-line wait set aside above: median %s us, p99 %s "
                    "us; with it, median %s us, T/L %s\n",
                    o.label.c_str(), q.kind, figure(waits.median(), 1).c_str(),
                    figure(waits.percentile(0.99), 1).c_str(), figure(with.median(), 1).c_str(),
                    figure(with.median() / q.l.median(), 2).c_str());
    }
    return ok;
}

// What the quiet-line wait costs and that the engine spends it only when the line is not
// quiet yet: the wait measured right after an answer and after a pause of the quiet time,
// and a Tarvolin loop without pauses.
bool quietLineNotes(const Options& o) {
    if (o.pty.empty() || !o.only.empty()) return true;
    TarvolinClient tarvolin;
    if (!tarvolin.open(Link::Pty, o.pty)) return false;
    const double quietUs = quietTimeMs(ptyBaud) * 1000.0;
    Samples afterAnswer, afterPause;
    for (int i = 0; i < o.ptyOps; ++i) {
        (void)tarvolin.run(Kind::Read125, 0);
        double t0 = wallUs();
        tarvolin.waitLineQuiet();
        afterAnswer.roundTripsUs.push_back(wallUs() - t0);
        (void)tarvolin.run(Kind::Read125, 0);
        sleepUs(quietUs);
        t0 = wallUs();
        tarvolin.waitLineQuiet();
        afterPause.roundTripsUs.push_back(wallUs() - t0);
    }
    Samples loop;
    timeChunk(tarvolin, Kind::Read125, o.ptyOps, 0, loop);
    // Here the wait is part of the figure.
    for (size_t i = 0; i < loop.roundTripsUs.size(); ++i)
        loop.roundTripsUs[i] += loop.setAsideUs[i];
    tarvolin.close();
    ReferenceClient reference;
    Samples reckless;
    if (reference.open(Link::Pty, o.pty)) {
        warmUp(reference, Kind::Read125, 0);
        timeChunk(reference, Kind::Read125, o.ptyOps, 0, reckless);
        reference.close();
    }
    std::printf("%-10s pty  quiet-line wait (%u ms at %u baud) measured in the engine: right "
                "after an answer median %s us; after a pause of the quiet time median %s us, "
                "p99 %s us\n",
                o.label.c_str(), quietTimeMs(ptyBaud), ptyBaud,
                figure(afterAnswer.median(), 0).c_str(), figure(afterPause.median(), 1).c_str(),
                figure(afterPause.percentile(0.99), 1).c_str());
    printTarget(
        format("%s pty quiet-line wait after a pause of the quiet time, median", o.label.c_str()),
        afterPause.median(), {"<=", quietLookShare * quietUs, 1, "us"},
        format("p99 %s us; right after an answer median %s us (the quiet time %s us)",
               figure(afterPause.percentile(0.99), 1).c_str(),
               figure(afterAnswer.median(), 0).c_str(), figure(quietUs, 0).c_str()));
    std::printf("%-10s pty  read 125 input regs without pauses: Tarvolin (keeps the quiet time) "
                "%s ops/s, median %s us; libmodbus (does not) %s ops/s, median %s us\n",
                o.label.c_str(), figure(loop.perSecond(), 0).c_str(),
                figure(loop.median(), 1).c_str(), figure(reckless.perSecond(), 0).c_str(),
                figure(reckless.median(), 1).c_str());
    std::fflush(stdout);
    return loop.failed == 0 && reckless.failed == 0;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--label")
            o.label = value();
        else if (a == "--tcp")
            o.tcp = value();
        else if (a == "--pty")
            o.pty = value();
        else if (a == "--sim-tcp")
            o.simTcp = value();
        else if (a == "--sim-pty")
            o.simPty = value();
        else if (a == "--tcp-ops")
            o.tcpOps = std::max(10, std::atoi(value().c_str()));
        else if (a == "--pty-ops")
            o.ptyOps = std::max(10, std::atoi(value().c_str()));
        else if (a == "--header")
            o.header = true;
        else if (a == "--only")
            o.only = value();
        else if (a == "--kinds")
            o.kinds = value();
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: engine_bench [--label TEXT] [--tcp HOST:PORT] [--pty PATH] "
                     "[--sim-tcp HOST:PORT] [--sim-pty PATH] [--tcp-ops N] "
                     "[--pty-ops N] [--header] [--only tarvolin|libmodbus] [--kinds TEXT]\n");
        return 2;
    }
    for (size_t i = 0; i < sizeof recordData; ++i) recordData[i] = static_cast<uint8_t>(i * 7);
    if (o.header) printHeader();
    bool ok = runLink(o, Link::Tcp);
    ok = runLink(o, Link::Pty) && ok;
    ok = quietLineNotes(o) && ok;
    return ok ? 0 : 1;
}
