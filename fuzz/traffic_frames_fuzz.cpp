// Frames as the traffic monitor takes them from the link: any request, any answer as it came
// off the line (garbage, cut off, flooding), into a small full store, then shown, written as
// CSV and as pcap. Nothing may read outside the frames, and the store keeps its limit.
//
// Input, repeated: flags (bit 0 answer, bit 1 Modbus TCP framing, bits 2-3 attempt), result
// code (signed byte), request length and bytes, answer length and bytes.
#include <vector>

#include "comm/byte_order.h"
#include "fuzz_input.h"
#include "monitor/capture_files.h"
#include "monitor/traffic_log.h"

using namespace tarvolin;
using tarvolin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    TrafficLog log(8);
    uint64_t wall = 1'765'000'000'000'000;
    while (!in.empty()) {
        const uint8_t flags = in.byte();
        const auto result = static_cast<ResultCode>(static_cast<int8_t>(in.byte()));
        const std::vector<uint8_t> request = [&] {
            const auto part = in.take(in.byte());
            return std::vector<uint8_t>(part.begin(), part.end());
        }();
        const size_t answerLength = static_cast<size_t>(in.byte()) * 2;
        const auto part = in.take(answerLength);
        const std::vector<uint8_t> answer(part.begin(), part.end());
        TrafficEvent e;
        e.direction = flags & 1 ? TrafficEvent::Direction::answer : TrafficEvent::Direction::request;
        e.framing = flags & 2 ? Framing::tcp : Framing::rtu;
        e.attempt = static_cast<uint8_t>((flags >> 2) & 3);
        e.result = result;
        e.wallUs = wall += 137;
        e.roundTripUs = flags;
        e.request = request;
        e.bytes = answer;
        e.endpoints = {0x7F000001, 40000, 0x7F000001, 502};
        log.record(e);
        require(log.size() <= log.limit(), "the store keeps its limit");
    }
    std::vector<uint8_t> pcap = pcapFileHeader();
    PcapStream stream;
    const uint64_t origin = log.originUs();
    log.forEach(0, log.endSeq(), [&](const TrafficRecord& r) {
        (void)captureCsvLine(r, origin);
        (void)functionName(r.info.function);
        (void)startText(r.info);
        (void)exceptionCode(r.framing, r.bytes);
        const size_t before = pcap.size();
        if (appendPcapPacket(pcap, r, stream)) {
            // An interface's description before its first packet, then the packet: each block
            // as long as it says at both ends.
            for (size_t at = before; at < pcap.size();) {
                const uint32_t length = getLe32(pcap.data() + at + 4);
                require(length >= 12 && length % 4 == 0 && at + length <= pcap.size(),
                        "a block fits");
                require(getLe32(pcap.data() + at + length - 4) == length, "a block's length");
                if (getLe32(pcap.data() + at) == 6) {
                    require(getLe32(pcap.data() + at + 20) >= r.bytes.size(),
                            "a packet holds its frame");
                    require(r.framing != Framing::tcp ||
                                internetChecksum(pcap.data() + at + 28, 20) == 0,
                            "IPv4 header checksum");
                }
                at += length;
            }
        }
    });
    (void)countersText(log.counters());
    return 0;
}
