// Listening to a line another master drives: how many frames of a recorded conversation come out
// whole (recovered), with their partner (paired: an answer with its request, an unanswered
// request marked so) and with the right verdict on their CRC (CRC-checked), through the
// listener's splitter (lengths and CRC) and through the gap rule alone, with the Modbus t3.5 and
// with t3.5 plus the adapter tolerance. The recording: 10 minutes at 19200 baud Even, a master
// polling five slaves round robin, a USB adapter handing the bytes over every 1 to 16 ms
// (jittered), noise before every 40th frame and a bad CRC in every 30th answer. Also the time
// the splitting takes.
//
//   listen_bench [--minutes N] [--seed N]
#include "bench/bench_stats.h"
#include "monitor/rtu_splitter.h"
#include "sim/bus_conversation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

constexpr Target recoveredTarget{">=", 100.0, 3, "%"};
// A frame's last byte reaches the reader at the adapter's next poll: well within this.
constexpr uint64_t kReadWithinUs = 100000;

struct Options {
    double minutes = 10;
    uint32_t seed = 1;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--minutes") == 0)
            o.minutes = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0)
            o.seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    return o;
}

struct Score {
    size_t frames = 0;
    size_t recovered = 0;
    size_t paired = 0;
    size_t checked = 0;
    double splitUs = 0;

    double percent(size_t n) const { return frames ? 100.0 * double(n) / double(frames) : 0; }
    double least() const { return percent(std::min({recovered, paired, checked})); }
};

// Which frame of the output, if any, is each frame of the wire: the same bytes, taken as the
// same role, read within kReadWithinUs of its end on the wire.
std::vector<const SplitFrame*> match(const std::vector<sim::BusFrame>& wire,
                                     const std::vector<SplitFrame>& out) {
    std::vector<const SplitFrame*> cut;
    for (const SplitFrame& f : out)
        if (f.kind == SplitKind::request || f.kind == SplitKind::answer) cut.push_back(&f);
    std::vector<const SplitFrame*> found(wire.size(), nullptr);
    size_t from = 0;
    for (size_t i = 0; i < wire.size(); ++i) {
        const SplitKind kind = wire[i].request ? SplitKind::request : SplitKind::answer;
        while (from < cut.size() && cut[from]->endUs < wire[i].endUs) ++from;
        for (size_t q = from; q < cut.size() && cut[q]->endUs <= wire[i].endUs + kReadWithinUs;
             ++q) {
            if (cut[q]->kind == kind && cut[q]->bytes == wire[i].bytes) {
                found[i] = cut[q];
                from = q + 1;
                break;
            }
        }
    }
    return found;
}

Score score(const std::vector<sim::BusFrame>& wire, const std::vector<SplitFrame>& out) {
    const std::vector<const SplitFrame*> found = match(wire, out);
    std::set<int64_t> unanswered;
    for (const SplitFrame& f : out)
        if (f.kind == SplitKind::noAnswer) unanswered.insert(f.pairedSeq);
    Score s;
    s.frames = wire.size();
    const SplitFrame* request = nullptr;
    for (size_t i = 0; i < wire.size(); ++i) {
        const SplitFrame* f = found[i];
        if (wire[i].request) request = f;
        if (!f) continue;
        ++s.recovered;
        if (f->crcOk == wire[i].goodCrc) ++s.checked;
        const auto seq = static_cast<int64_t>(f->seq);
        bool paired = false;
        if (!wire[i].request) {
            paired = request && f->pairedSeq == static_cast<int64_t>(request->seq);
        } else if (i + 1 < wire.size() && !wire[i + 1].request) {
            paired = found[i + 1] && found[i + 1]->pairedSeq == seq;
        } else {
            paired = unanswered.count(seq) > 0;
        }
        if (paired) ++s.paired;
    }
    return s;
}

void printRow(const char* name, const Score& s) {
    std::printf("%-34s %9.3f %% %9.3f %% %11.3f %% %10.1f ms\n", name, s.percent(s.recovered),
                s.percent(s.paired), s.percent(s.checked), s.splitUs / 1000);
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    sim::BusConversationOptions o;
    o.baud = 19200;
    o.parityIndex = 2; // Even
    o.slaves = {1, 2, 3, 4, 5};
    o.seconds = options.minutes * 60;
    o.seed = options.seed;
    o.latencyMinMs = 1;
    o.latencyMaxMs = 16;
    o.garbageEvery = 40;
    o.badCrcEvery = 30;

    double started = wallUs();
    const sim::BusConversation conversation = sim::makeBusConversation(o);
    const double madeUs = wallUs() - started;
    size_t requests = 0;
    size_t unansweredOnWire = 0;
    size_t bytes = 0;
    for (size_t i = 0; i < conversation.frames.size(); ++i) {
        if (!conversation.frames[i].request) continue;
        ++requests;
        if (i + 1 == conversation.frames.size() || conversation.frames[i + 1].request)
            ++unansweredOnWire;
    }
    for (const sim::TimedChunk& c : conversation.chunks) bytes += c.bytes.size();
    const uint64_t endUs = conversation.chunks.back().atUs + 10'000'000;

    std::printf(
        "listen_bench: %.0f min at 19200 baud Even, slaves 1 to 5, adapter latency 1-16 ms, "
        "noise before 1 frame in %u, a bad CRC in 1 answer in %u, seed %u\n",
        options.minutes, o.garbageEvery, o.badCrcEvery, o.seed);
    std::printf("on the wire: %zu frames (%zu requests, %zu answers, %zu unanswered), %zu bytes "
                "in %zu reads, made in %.1f ms\n",
                conversation.frames.size(), requests, conversation.frames.size() - requests,
                unansweredOnWire, bytes, conversation.chunks.size(), madeUs / 1000);
    std::printf("%-34s %11s %11s %13s %13s\n", "splitter", "recovered", "paired", "CRC-checked",
                "split in");

    SplitterSettings settings;
    settings.baud = o.baud;
    settings.parityIndex = o.parityIndex;
    started = wallUs();
    RtuSplitter splitter(settings);
    for (const sim::TimedChunk& c : conversation.chunks) splitter.feed(c.atUs, c.bytes);
    splitter.advance(endUs);
    const std::vector<SplitFrame> ours = splitter.take();
    const double oursUs = wallUs() - started;
    Score oursScore = score(conversation.frames, ours);
    oursScore.splitUs = oursUs;
    printRow("lengths and CRC (the listener's)", oursScore);

    std::vector<TimedBytes> reads;
    reads.reserve(conversation.chunks.size());
    for (const sim::TimedChunk& c : conversation.chunks) reads.push_back({c.atUs, c.bytes});
    const uint64_t silenceUs = frameSilenceUs(o.baud, o.parityIndex);
    struct Gap {
        std::string name;
        uint64_t gapUs;
    };
    const Gap gaps[] = {
        {format("gaps alone, t3.5 (%llu us)", static_cast<unsigned long long>(silenceUs)),
         silenceUs},
        {format("gaps alone, t3.5 + %u ms", settings.toleranceUs / 1000),
         silenceUs + settings.toleranceUs},
    };
    double bestGapsOnly = 0;
    for (const Gap& g : gaps) {
        started = wallUs();
        const std::vector<SplitFrame> naive = splitByGapsOnly(reads, g.gapUs);
        Score s = score(conversation.frames, naive);
        s.splitUs = wallUs() - started;
        printRow(g.name.c_str(), s);
        bestGapsOnly = std::max(bestGapsOnly, s.least());
    }

    printTarget(format("listen: frames of a %.0f-minute recording recovered, paired and "
                       "CRC-checked, the least of the three",
                       options.minutes),
                oursScore.least(), recoveredTarget,
                format("%zu frames split in %.1f ms; gaps alone at best %.3f %%", oursScore.frames,
                       oursUs / 1000, bestGapsOnly));
    return 0;
}
