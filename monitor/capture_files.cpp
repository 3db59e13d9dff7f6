#include "capture_files.h"

#include <cstdio>
#include <ctime>

#include "comm/byte_order.h"

namespace tarvolin {

namespace {

constexpr uint32_t linkTypeRaw = 101;
constexpr size_t ipHeader = 20;
constexpr size_t tcpHeader = 20;

void putBe32(uint8_t* at, uint32_t v) {
    putBe16(at, static_cast<uint16_t>(v >> 16));
    putBe16(at + 2, static_cast<uint16_t>(v));
}

} // namespace

uint16_t internetChecksum(const uint8_t* bytes, size_t length, uint32_t sum) {
    for (size_t i = 0; i + 1 < length; i += 2) sum += getBe16(bytes + i);
    if (length & 1) sum += static_cast<uint32_t>(bytes[length - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

std::string captureCsvHeader() {
    return "time_ms,wall_time,direction,unit,function,start,length,result,round_trip_ms,retry,"
           "frame\n";
}

std::string captureCsvLine(const TrafficRecord& r, uint64_t originUs) {
    const time_t seconds = static_cast<time_t>(r.wallUs / 1000000);
    tm local{};
    localtime_r(&seconds, &local);
    char wall[40];
    std::snprintf(wall, sizeof wall, "%04d-%02d-%02dT%02d:%02d:%02d.%03u", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<unsigned>(r.wallUs / 1000 % 1000));
    const double sinceMs = r.wallUs >= originUs ? (r.wallUs - originUs) / 1000.0 : 0.0;
    char head[200];
    std::snprintf(head, sizeof head, "%.3f,%s,%s,%u,", sinceMs, wall,
                  r.isAnswer() ? "answer" : "request", r.info.unit);
    std::string line = head;
    line += functionName(r.info.function);
    line += ',' + startText(r.info) + ',' + std::to_string(r.info.length) + ',';
    if (r.isAnswer()) {
        char tail[64];
        std::snprintf(tail, sizeof tail, "%d,%.3f", resultNumber(r.result), r.roundTripUs / 1000.0);
        line += tail;
    } else {
        line += ',';
    }
    line += ',' + std::to_string(r.attempt) + ',' + hexBytes(r.bytes) + '\n';
    return line;
}

std::vector<uint8_t> pcapFileHeader() {
    std::vector<uint8_t> out;
    appendLe32(out, 0xA1B2C3D4u);
    appendLe16(out, 2);
    appendLe16(out, 4);
    appendLe32(out, 0u); // time zone
    appendLe32(out, 0u); // accuracy
    appendLe32(out, 65535u); // snapshot length
    appendLe32(out, linkTypeRaw);
    return out;
}

bool appendPcapPacket(std::vector<uint8_t>& out, const TrafficRecord& r, PcapStream& stream) {
    if (r.framing != Framing::tcp || r.bytes.empty()) return false;
    const bool answer = r.isAnswer();
    const size_t total = ipHeader + tcpHeader + r.bytes.size();
    uint8_t header[ipHeader + tcpHeader] = {};
    const LinkEndpoints& e = r.endpoints;
    const uint32_t source = answer ? e.peerAddress : e.localAddress;
    const uint32_t destination = answer ? e.localAddress : e.peerAddress;
    // IPv4
    header[0] = 0x45;
    putBe16(header + 2, static_cast<uint16_t>(total));
    putBe16(header + 4, stream.ipId++);
    putBe16(header + 6, 0x4000); // don't fragment
    header[8] = 64;              // time to live
    header[9] = 6;               // TCP
    putBe32(header + 12, source);
    putBe32(header + 16, destination);
    putBe16(header + 10, internetChecksum(header, ipHeader));
    // TCP
    uint8_t* tcp = header + ipHeader;
    putBe16(tcp + 0, answer ? e.peerPort : e.localPort);
    putBe16(tcp + 2, answer ? e.localPort : e.peerPort);
    uint32_t& ownSeq = answer ? stream.answerSeq : stream.requestSeq;
    putBe32(tcp + 4, ownSeq);
    putBe32(tcp + 8, answer ? stream.requestSeq : stream.answerSeq);
    tcp[12] = 5 << 4;
    tcp[13] = 0x18; // PSH, ACK
    putBe16(tcp + 14, 65535);
    uint8_t pseudo[12];
    putBe32(pseudo, source);
    putBe32(pseudo + 4, destination);
    pseudo[8] = 0;
    pseudo[9] = 6;
    putBe16(pseudo + 10, static_cast<uint16_t>(tcpHeader + r.bytes.size()));
    std::vector<uint8_t> segment(tcp, tcp + tcpHeader);
    segment.insert(segment.end(), r.bytes.begin(), r.bytes.end());
    const uint16_t partial = static_cast<uint16_t>(~internetChecksum(pseudo, sizeof pseudo));
    putBe16(tcp + 16, internetChecksum(segment.data(), segment.size(), partial));
    ownSeq += static_cast<uint32_t>(r.bytes.size());

    appendLe32(out, static_cast<uint32_t>(r.wallUs / 1000000));
    appendLe32(out, static_cast<uint32_t>(r.wallUs % 1000000));
    appendLe32(out, static_cast<uint32_t>(total));
    appendLe32(out, static_cast<uint32_t>(total));
    out.insert(out.end(), header, header + sizeof header);
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    return true;
}

} // namespace tarvolin
