// What the traffic monitor costs: the round trip of a poll with the monitor off and on, against
// libmodbus's server over loopback TCP (and the simulator's pseudo-terminal when given); the
// cost of keeping one frame; the memory of a full monitor; writing its 100,000 frames as pcap.
//
//   monitor_bench --peer-tcp 127.0.0.1:PORT [--sim-pty /dev/pts/N]
#include "bench/bench_stats.h"
#include "comm/function_codes.h"
#include "comm/link.h"
#include "monitor/capture_files.h"
#include "monitor/traffic_log.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

// What keeping the frames may add to a poll's median round trip, in per cent.
constexpr Target costTarget{"<", 5.0, 2, "%"};
// Memory may not grow once the monitor is full: what more frames add, in per cent of it.
constexpr Target growthTarget{"<", 1.0, 1, "%"};

long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// Round trips of a 64-register poll, in blocks that alternate the monitor off and on so that
// drift of the machine's load falls on both alike.
bool measurePolls(const char* label, ModbusLink& link, int blocks, int perBlock) {
    TrafficLog log;
    Samples off, on;
    for (int b = 0; b < 2 * blocks; ++b) {
        const bool monitored = b % 2 == 1;
        link.setTrafficSink(monitored ? &log : nullptr);
        Samples& s = monitored ? on : off;
        for (int i = 0; i < perBlock; ++i) {
            uint8_t buffer[253];
            const double t0 = wallUs();
            const ResultCode rc =
                link.readInputRegisters(1, fcReadInputRegisters, 0, buffer, 64, 128);
            s.roundTripsUs.push_back(wallUs() - t0);
            if (rc != rcOk) ++s.failed;
        }
    }
    link.setTrafficSink(nullptr);
    if (off.failed || on.failed) {
        std::printf("%-12s %d polls failed\n", label, off.failed + on.failed);
        return false;
    }
    const double cost = 100.0 * (on.median() - off.median()) / off.median();
    std::printf("%-12s %8s %8s %8s %8s   %6s %%\n", label, figure(off.median(), 1).c_str(),
                figure(on.median(), 1).c_str(), figure(off.percentile(0.9), 1).c_str(),
                figure(on.percentile(0.9), 1).c_str(), figure(cost, 2).c_str());
    printTarget(
        format("%s, poll of 64 registers: what the monitor adds to the median round trip", label),
        cost, costTarget,
        format("median %s us off, %s us on; p90 %s / %s us", figure(off.median(), 1).c_str(),
               figure(on.median(), 1).c_str(), figure(off.percentile(0.9), 1).c_str(),
               figure(on.percentile(0.9), 1).c_str()));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string peerTcp, simPty;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--peer-tcp")) peerTcp = argv[i + 1];
        if (!std::strcmp(argv[i], "--sim-pty")) simPty = argv[i + 1];
    }
    bool ok = true;
    std::printf("Poll round trip, 64 registers, microseconds: median and 90th percentile with the\n"
                "monitor off and on, and what keeping the frames adds to the median round trip\n");
    std::printf("%-12s %8s %8s %8s %8s   %8s\n", "line", "off", "on", "off p90", "on p90", "cost");
    if (!peerTcp.empty()) {
        ModbusLink link;
        if (link.tcpConnect(peerTcp.c_str()) == 1)
            ok = measurePolls("TCP", link, 10, 2000) && ok;
        else
            ok = false;
    }
    if (!simPty.empty()) {
        ModbusLink link;
        const bool opened = link.serialOpen(simPty.c_str(), 115200, 0) == 1;
        std::printf("\n"); // after the port's own "opened" line
        ok = opened && measurePolls("RTU (pty)", link, 5, 100) && ok;
    }

    // Keeping one frame, the store full: what the link's thread spends per frame.
    {
        TrafficLog log;
        uint8_t request[6] = {1, 4, 0, 0, 0, 64};
        uint8_t frame[140] = {};
        TrafficEvent e;
        e.request = request;
        e.bytes = frame;
        e.framing = Framing::tcp;
        e.direction = TrafficEvent::Direction::answer;
        const long before = rssKb();
        for (int i = 0; i < 100000; ++i) log.record(e);
        const long full = rssKb();
        const int frames = 2'000'000;
        const double t0 = wallUs();
        for (int i = 0; i < frames; ++i) {
            e.wallUs = static_cast<uint64_t>(i);
            log.record(e);
        }
        const double perFrameNs = (wallUs() - t0) * 1000.0 / frames;
        const long after = rssKb();
        std::printf("Keeping a frame (140 bytes) in a full monitor: %s ns\n",
                    figure(perFrameNs, 0).c_str());
        const double fullMiB = (full - before) / 1024.0, afterMiB = (after - before) / 1024.0;
        std::printf("Memory of a full monitor, 100,000 frames of 140 bytes: %s MiB; after %d more "
                    "frames: %s MiB\n",
                    figure(fullMiB, 1).c_str(), frames, figure(afterMiB, 1).c_str());
        printTarget("full monitor: what more frames add to its memory",
                    100.0 * (afterMiB - fullMiB) / fullMiB, growthTarget,
                    format("%s MiB full, %s MiB after %d more frames", figure(fullMiB, 1).c_str(),
                           figure(afterMiB, 1).c_str(), frames));

        const double p0 = wallUs();
        std::vector<uint8_t> pcap = pcapFileHeader();
        PcapStream stream;
        log.forEach(log.firstSeq(), log.endSeq(),
                    [&](const TrafficRecord& r) { appendPcapPacket(pcap, r, stream); });
        std::printf("pcap of the full monitor (%zu frames, %s MiB): %s ms\n", log.size(),
                    figure(pcap.size() / 1048576.0, 1).c_str(), figure((wallUs() - p0) / 1000.0, 0).c_str());
    }
    return ok ? 0 : 1;
}
