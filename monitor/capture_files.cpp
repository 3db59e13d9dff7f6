/*
 * Turns traffic records into two capture formats, CSV lines and pcapng blocks, as text or bytes
 * for the caller to store. A pcapng file begins with pcapFileHeader, followed by one packet for
 * each record that has bytes. PcapStream carries the interface numbers, TCP sequence numbers and
 * IP ids from packet to packet, so one stream belongs to one file and the records must come in
 * their order. A table chooses by framing: RTU frames become exported PDUs, TCP frames get IPv4
 * and TCP headers built here.
 */
#include "capture_files.h"

#include <cstdio>
#include <ctime>

#include "comm/byte_order.h"

namespace tarvolin {

namespace {

constexpr size_t kIpHeader = 20;
constexpr size_t kTcpHeader = 20;
// Stated in the interface blocks; frames are not cut to it here.
constexpr uint32_t kSnapLength = 65535;

// pcapng blocks and options.
constexpr uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr uint32_t kInterfaceBlock = 1;
constexpr uint32_t kEnhancedPacketBlock = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionComment = 1;

// Tags of an exported PDU: big-endian type and length, then the value; the dissector name is
// padded with zeros to four bytes, the padding counted in its length, as Wireshark writes it.
enum ExportTag : uint16_t {
    kTagEnd = 0,
    kTagDissectorName = 12,
    kTagIpv4Source = 20,
    kTagIpv4Destination = 21,
    kTagSourcePort = 25,
    kTagDestinationPort = 26,
    kTagDirection = 35,
};
// Five letters and three zeros: already a multiple of four, so the array's size serves as the
// tag's length.
constexpr char kRtuDissector[8] = "mbrtu";
// The direction as the program saw the frame: it sends requests and receives answers.
constexpr uint32_t kDirectionSent = 0;
constexpr uint32_t kDirectionReceived = 1;

void putBe32(uint8_t* at, uint32_t v) {
    putBe16(at, static_cast<uint16_t>(v >> 16));
    putBe16(at + 2, static_cast<uint16_t>(v));
}

void appendBe32(std::vector<uint8_t>& out, uint32_t v) {
    appendBe16(out, static_cast<uint16_t>(v >> 16));
    appendBe16(out, static_cast<uint16_t>(v));
}

void appendTag32(std::vector<uint8_t>& out, ExportTag tag, uint32_t value) {
    appendBe16(out, tag);
    appendBe16(out, 4);
    appendBe32(out, value);
}

// Counts from the given start, not from the vector's, so that earlier content does not matter: 5
// bytes after it get three zeros.
void padToFour(std::vector<uint8_t>& out, size_t from) {
    while ((out.size() - from) % 4) out.push_back(0);
}

// The frame as an IPv4 packet of the TCP stream between the connection's ends.
void appendIpv4Packet(std::vector<uint8_t>& out, const TrafficRecord& r, PcapStream& stream) {
    const bool answer = r.isAnswer();
    const size_t total = kIpHeader + kTcpHeader + r.bytes.size();
    uint8_t header[kIpHeader + kTcpHeader] = {};
    const LinkEndpoints& e = r.endpoints;
    const uint32_t source = answer ? e.peerAddress : e.localAddress;
    const uint32_t destination = answer ? e.localAddress : e.peerAddress;
    // IPv4
    header[0] = 0x45;
    // Both headers and the frame: 12 bytes of Modbus give 52.
    putBe16(header + 2, static_cast<uint16_t>(total));
    putBe16(header + 4, stream.ipId++);
    putBe16(header + 6, 0x4000); // don't fragment
    header[8] = 64;              // time to live
    header[9] = 6;               // TCP
    putBe32(header + 12, source);
    putBe32(header + 16, destination);
    // Has to come after the other IPv4 fields are filled in, and while its own field is still
    // zero.
    putBe16(header + 10, internetChecksum(header, kIpHeader));
    // TCP
    uint8_t* tcp = header + kIpHeader;
    putBe16(tcp + 0, answer ? e.peerPort : e.localPort);
    putBe16(tcp + 2, answer ? e.localPort : e.peerPort);
    // A reference, so that the addition further down moves this direction's counter in the stream
    // for its next packet.
    uint32_t& ownSeq = answer ? stream.answerSeq : stream.requestSeq;
    putBe32(tcp + 4, ownSeq);
    // Acknowledges what the other direction has sent so far: if requestSeq was 1 before a request
    // of 12 bytes, the answer acknowledges 13.
    putBe32(tcp + 8, answer ? stream.requestSeq : stream.answerSeq);
    // The upper four bits hold the header's length in 32-bit words; 5 words are 20 bytes.
    tcp[12] = 5 << 4;
    tcp[13] = 0x18; // PSH, ACK
    putBe16(tcp + 14, 65535);
    uint8_t pseudo[12];
    putBe32(pseudo, source);
    putBe32(pseudo + 4, destination);
    pseudo[8] = 0;
    pseudo[9] = 6;
    putBe16(pseudo + 10, static_cast<uint16_t>(kTcpHeader + r.bytes.size()));
    // The sum runs on over the pseudo header, the TCP header and the frame; each piece but the
    // last has an even length.
    const uint16_t pseudoSum = static_cast<uint16_t>(~internetChecksum(pseudo, sizeof pseudo));
    const uint16_t headerSum = static_cast<uint16_t>(~internetChecksum(tcp, kTcpHeader, pseudoSum));
    putBe16(tcp + 16, internetChecksum(r.bytes.data(), r.bytes.size(), headerSum));
    // Moved on after the header has taken the old value, as a segment carries the number of its
    // first byte.
    ownSeq += static_cast<uint32_t>(r.bytes.size());

    out.insert(out.end(), header, header + sizeof header);
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
}

// The frame as an exported PDU for the Modbus RTU dissector, its ends and direction in the tags.
void appendExportedRtu(std::vector<uint8_t>& out, const TrafficRecord& r, PcapStream&) {
    const bool answer = r.isAnswer();
    appendBe16(out, kTagDissectorName);
    appendBe16(out, sizeof kRtuDissector);
    out.insert(out.end(), kRtuDissector, kRtuDissector + sizeof kRtuDissector);
    const LinkEndpoints& e = r.endpoints;
    // Without a peer address the address tags are left out; ports and direction still tell the two
    // ends apart.
    if (e.peerAddress != 0) {
        appendTag32(out, kTagIpv4Source, answer ? e.peerAddress : e.localAddress);
        appendTag32(out, kTagIpv4Destination, answer ? e.localAddress : e.peerAddress);
    }
    appendTag32(out, kTagSourcePort, answer ? kRtuDevicePort : kRtuProgramPort);
    appendTag32(out, kTagDestinationPort, answer ? kRtuProgramPort : kRtuDevicePort);
    appendTag32(out, kTagDirection, answer ? kDirectionReceived : kDirectionSent);
    // The end tag with length 0 closes the list; a reader takes what follows as the frame.
    appendBe16(out, kTagEnd);
    appendBe16(out, 0);
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
}

// How each framing goes into the file, indexed by Framing.
struct FramingRow {
    uint16_t linkType;
    void (*appendPacket)(std::vector<uint8_t>& out, const TrafficRecord& r, PcapStream& stream);
};
constexpr FramingRow kFramings[] = {
    {kLinkTypeExportedPdu, appendExportedRtu}, // Framing::rtu
    {kLinkTypeRawIp, appendIpv4Packet},        // Framing::tcp
};
// The table is indexed by the enum's value, so a changed order must stop the build instead of
// giving frames the wrong link type.
static_assert(static_cast<size_t>(Framing::rtu) == 0 && static_cast<size_t>(Framing::tcp) == 1);

// What the file cannot show otherwise: the result of an answer the link did not take, and
// which send of its transaction a request was.
std::string packetComment(const TrafficRecord& r) {
    if (r.isAnswer()) {
        if (r.result == rcOk) return {};
        return std::string(resultName(r.result)) + " (" + std::to_string(resultNumber(r.result)) +
               ")";
    }
    return r.attempt ? "retry " + std::to_string(r.attempt) : std::string();
}

void appendInterfaceBlock(std::vector<uint8_t>& out, uint16_t linkType) {
    appendLe32(out, kInterfaceBlock);
    // Type, length, link type with reserved field, snap length and the repeated length, four bytes
    // each, make 20. pcapng puts the length at both ends so that a file can also be read
    // backwards.
    appendLe32(out, 20);
    appendLe16(out, linkType);
    appendLe16(out, 0); // reserved
    appendLe32(out, kSnapLength);
    appendLe32(out, 20);
}

} // namespace

// Adds big-endian 16-bit words to the sum passed in, folds the carries back into the low half and
// returns the complement. An odd last byte counts as the high half of a word: 01 02 03 gives
// 0x0102 + 0x0300 = 0x0402, returned as 0xFBFD.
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
    // The subtraction is unsigned, so a record from before the origin, as after the clock was set
    // back, would become a huge number; it shows 0 instead.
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
        // With the commas before and after it, this leaves result and round trip empty and keeps
        // the retry number in its column.
        line += ',';
    }
    line += ',' + std::to_string(r.attempt) + ',' + hexBytes(r.bytes) + '\n';
    return line;
}

std::vector<uint8_t> pcapFileHeader() {
    std::vector<uint8_t> out;
    appendLe32(out, kSectionHeaderBlock);
    appendLe32(out, 28);
    appendLe32(out, kByteOrderMagic);
    appendLe16(out, 1); // version 1.0
    appendLe16(out, 0);
    // All ones in the 64-bit field, written as two halves, so the header need not be changed as
    // packets are added.
    appendLe32(out, 0xFFFFFFFFu); // section length: not given
    appendLe32(out, 0xFFFFFFFFu);
    appendLe32(out, 28);
    return out;
}

bool appendPcapPacket(std::vector<uint8_t>& out, const TrafficRecord& r, PcapStream& stream) {
    // Neither the output nor the stream is touched for a record without bytes.
    if (r.bytes.empty()) return false;
    const size_t framing = static_cast<size_t>(r.framing);
    const FramingRow& row = kFramings[framing];
    // An interface is declared just before the first packet of its framing. pcapng numbers
    // interfaces by the order of their blocks, so the number must be taken as the block is
    // appended.
    if (stream.interfaceOf[framing] < 0) {
        appendInterfaceBlock(out, row.linkType);
        stream.interfaceOf[framing] = static_cast<int32_t>(stream.interfaces++);
    }
    // Positions are kept as offsets, because appending may move the vector's storage.
    const size_t block = out.size();
    appendLe32(out, kEnhancedPacketBlock);
    appendLe32(out, 0); // total length, once known
    appendLe32(out, static_cast<uint32_t>(stream.interfaceOf[framing]));
    // The high half goes first. The time is in microseconds, the unit pcapng assumes when an
    // interface names no other.
    appendLe32(out, static_cast<uint32_t>(r.wallUs >> 32));
    appendLe32(out, static_cast<uint32_t>(r.wallUs));
    appendLe32(out, 0); // captured and original length, once known
    appendLe32(out, 0);
    const size_t data = out.size();
    row.appendPacket(out, r, stream);
    // Taken before the padding, so that the zeros are not counted as packet bytes; it fills the
    // two length fields just ahead of the data.
    const uint32_t captured = static_cast<uint32_t>(out.size() - data);
    putLe32(out.data() + data - 8, captured);
    putLe32(out.data() + data - 4, captured);
    padToFour(out, data);
    const std::string comment = packetComment(r);
    if (!comment.empty()) {
        appendLe16(out, kOptionComment);
        // The length leaves out the padding: "retry 1" counts 7 and is followed by one zero.
        appendLe16(out, static_cast<uint16_t>(comment.size()));
        const size_t text = out.size();
        out.insert(out.end(), comment.begin(), comment.end());
        padToFour(out, text);
        appendLe16(out, kOptionEnd);
        appendLe16(out, 0);
    }
    // The 4 is the closing length, not yet appended. A 52-byte packet without a comment gives 28 +
    // 52 + 4 = 84.
    const uint32_t total = static_cast<uint32_t>(out.size() + 4 - block);
    appendLe32(out, total);
    putLe32(out.data() + block + 4, total);
    return true;
}

} // namespace tarvolin
