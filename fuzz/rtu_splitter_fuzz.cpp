// What a listener reads from a line it does not drive, as the splitter takes it: any bytes, in
// any lumps, at any times. The splitter must hold no more than its buffer, hand out every byte it
// took exactly once, in frames no longer than a Modbus frame, numbered in order, with a CRC
// verdict that holds and pairs that point back at requests; the gap rule alone, over the same
// reads, must hand out every byte too.
//
// Input: line byte (bits 0-2 the baud rate of a table, bits 3-4 the parity box), tolerance in
// milliseconds, then repeated: flags (bit 0: only time passes; bits 1-2 the time unit: 1, 16,
// 256 or 4096 us), time since the last step in units (2 bytes), length and bytes.
#include <vector>

#include "fuzz_input.h"
#include "monitor/rtu_splitter.h"

using namespace tarvolin;
using tarvolin::fuzz::require;

namespace {

constexpr uint32_t bauds[] = {1200, 2400, 9600, 19200, 38400, 57600, 115200, 921600};
constexpr uint64_t units[] = {1, 16, 256, 4096};

struct Seen {
    std::vector<SplitKind> kinds;
    std::vector<uint64_t> ends;
    uint64_t bytes = 0;
};

void check(const std::vector<SplitFrame>& frames, Seen& seen, uint64_t nowUs) {
    for (const SplitFrame& f : frames) {
        require(f.seq == seen.kinds.size(), "frames are numbered in order from 0");
        require(f.startUs <= f.endUs && f.endUs <= nowUs, "a frame's times lie in the past");
        require(f.bytes.size() <= maxRtuFrame, "no frame is longer than a Modbus frame");
        switch (f.kind) {
        case SplitKind::request:
        case SplitKind::answer:
            require(f.bytes.size() >= 4, "a frame has an address, a function and a CRC");
            break;
        case SplitKind::garbage:
            require(!f.bytes.empty(), "garbage has bytes");
            break;
        case SplitKind::noAnswer:
            require(f.bytes.empty(), "an unanswered request has none");
            break;
        }
        require(!f.crcOk || rtuCrcOk(f.bytes), "a good CRC checks");
        if (f.pairedSeq >= 0 && f.kind != SplitKind::garbage) {
            const auto paired = static_cast<size_t>(f.pairedSeq);
            require(paired < seen.kinds.size() && seen.kinds[paired] == SplitKind::request,
                    "a pair points back at a request");
            if (f.kind == SplitKind::answer)
                require(f.roundTripUs == f.endUs - seen.ends[paired], "round trip from its end");
        }
        seen.kinds.push_back(f.kind);
        seen.ends.push_back(f.endUs);
        seen.bytes += f.bytes.size();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t line = in.byte();
    SplitterSettings settings;
    settings.baud = bauds[line & 7];
    settings.parityIndex = static_cast<uint8_t>((line >> 3) & 3);
    settings.toleranceUs = uint32_t{in.byte()} * 1000;
    settings.answerTimeoutUs = 300000;
    RtuSplitter splitter(settings);
    Seen seen;
    std::vector<std::vector<uint8_t>> lumps;
    std::vector<TimedBytes> reads;
    uint64_t fed = 0;
    uint64_t nowUs = 0;
    while (!in.empty()) {
        const uint8_t flags = in.byte();
        nowUs += uint64_t{in.be16()} * units[(flags >> 1) & 3];
        const auto part = in.take(in.byte());
        if (flags & 1) {
            splitter.advance(nowUs);
        } else {
            splitter.feed(nowUs, part);
            fed += part.size();
            lumps.emplace_back(part.begin(), part.end());
            reads.push_back({nowUs, {}});
        }
        require(splitter.held() < RtuSplitter::kBufferLimit, "the splitter keeps its limit");
        check(splitter.take(), seen, nowUs);
    }
    nowUs += 100'000'000;
    splitter.advance(nowUs);
    check(splitter.take(), seen, nowUs);
    require(splitter.held() == 0, "a silence decides everything held");
    require(seen.bytes == fed, "every byte comes out once");

    for (size_t i = 0; i < reads.size(); ++i) reads[i].bytes = lumps[i];
    uint64_t gapBytes = 0;
    for (const SplitFrame& f : splitByGapsOnly(reads, frameSilenceUs(settings.baud, 0)))
        gapBytes += f.bytes.size();
    require(gapBytes == fed, "the gap rule hands out every byte");
    return 0;
}
