/*
 * Builds traffic records by hand, turns them into pcapng bytes or CSV lines and checks the result,
 * first with small readers written here and then, for captures, with tshark where it is installed.
 * A capture test starts a buffer with pcapFileHeader and passes that buffer and one PcapStream to
 * each appendPcapPacket call, in the order of the frames. readPcapng splits the bytes into
 * packets, and readIpv4 or readExportedPdu opens a packet according to its link type. The checks
 * that need no tool come before the skip, so they count on every machine.
 */
#include <gtest/gtest.h>

#include "comm/byte_order.h"
#include "comm/crc16.h"
#include "monitor/capture_files.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvolin {
namespace {

constexpr uint32_t loopback = 0x7F000001;
constexpr LinkEndpoints rtuOverTcpEnds = {loopback, 40001, loopback + 1, 4001};

TrafficRecord tcpRecord(bool answer, uint16_t transactionId, std::vector<uint8_t> pdu,
                        uint64_t wallUs, uint16_t devicePort = 1502) {
    // The PDU comes without the unit, which is added below as 1. The function code thus is the
    // PDU's first byte.
    TrafficRecord r;
    r.direction = answer ? TrafficEvent::Direction::answer : TrafficEvent::Direction::request;
    r.framing = Framing::tcp;
    r.wallUs = wallUs;
    // Only an answer has a round trip; the CSV test expects these 420 microseconds as "0.420".
    r.roundTripUs = answer ? 420 : 0;
    // The description is that of one fixed request, whatever the PDU: unit 1, function 4, start
    // 1000 (0x03E8), 2 registers. An answer's bytes do not name the start, so the CSV line of an
    // answer relies on this.
    r.info = describeRequest(std::vector<uint8_t>{0x01, 0x04, 0x03, 0xE8, 0x00, 0x02});
    // The ends are local and peer, not source and destination; the direction settles which of them
    // sends.
    r.endpoints = {loopback, 40000, loopback + 1, devicePort};
    appendBe16(r.bytes, transactionId);
    appendBe16(r.bytes, 0); // protocol
    // The length counts the unit and the PDU: a PDU of five bytes gives 6, and the whole frame is
    // 12 bytes long.
    appendBe16(r.bytes, static_cast<uint16_t>(pdu.size() + 1));
    r.bytes.push_back(0x01); // unit
    r.bytes.insert(r.bytes.end(), pdu.begin(), pdu.end());
    return r;
}

// An RTU frame: address and PDU, then the CRC as it went or came (spoiled for a CRC error).
TrafficRecord rtuRecord(bool answer, const std::vector<uint8_t>& frame, uint64_t wallUs,
                        ResultCode result = rcOk, uint8_t attempt = 0, LinkEndpoints ends = {}) {
    TrafficRecord r;
    r.direction = answer ? TrafficEvent::Direction::answer : TrafficEvent::Direction::request;
    r.framing = Framing::rtu;
    r.wallUs = wallUs;
    r.result = result;
    r.attempt = attempt;
    // The default is all zeros, which stands for a serial line without addresses.
    r.endpoints = ends;
    r.bytes = frame;
    uint16_t crc = crc16(frame.data(), frame.size());
    // XOR with a value other than zero changes any CRC, so the frame is sure to carry a wrong one.
    if (result == rcCrcError) crc ^= 0x5A5A;
    // Modbus RTU sends the CRC low byte first, unlike its other 16-bit numbers.
    appendLe16(r.bytes, crc);
    return r;
}

// The pcapng file read back: a section header, then interface descriptions and packets, every
// block's length a multiple of four and repeated at its end.
struct Packet {
    uint16_t linkType = 0;
    // An index into the interfaces in the order they were declared, counted from 0.
    uint32_t interface = 0;
    uint64_t us = 0;
    std::vector<uint8_t> data;
    std::string comment;
};

struct ReadBack {
    std::vector<uint16_t> interfaces; // link types, in the order declared
    std::vector<Packet> packets;
};

// Walks the blocks by their lengths and checks the structure on the way. The section header goes
// through the loop like any other block: its type is neither 1 nor 6, so only its length is
// checked before it is passed over.
ReadBack readPcapng(const std::vector<uint8_t>& file) {
    ReadBack back;
    EXPECT_GE(file.size(), 28u);
    EXPECT_EQ(getLe32(file.data()), 0x0A0D0D0Au);
    EXPECT_EQ(getLe32(file.data() + 8), 0x1A2B3C4Du);
    EXPECT_EQ(getLe16(file.data() + 12), 1);
    size_t at = 0;
    // Twelve bytes is the smallest block: the type, the length and the length repeated.
    while (at + 12 <= file.size()) {
        const uint8_t* block = file.data() + at;
        const uint32_t type = getLe32(block);
        const uint32_t length = getLe32(block + 4);
        EXPECT_EQ(length % 4, 0u);
        EXPECT_LE(at + length, file.size());
        // The expectations above only report, so the loop has to stop by itself. A length of 0
        // would never advance, and one beyond the end would make the reads below leave the buffer.
        if (length < 12 || length % 4 || at + length > file.size()) break;
        EXPECT_EQ(getLe32(block + length - 4), length) << "the block's trailing length";
        if (type == 1) {
            back.interfaces.push_back(getLe16(block + 8));
        } else if (type == 6) {
            Packet p;
            p.interface = getLe32(block + 8);
            EXPECT_LT(p.interface, back.interfaces.size()) << "declared before its first packet";
            // The link type is copied into the packet, so that a test can tell the framing without
            // looking up the interface.
            if (p.interface < back.interfaces.size()) p.linkType = back.interfaces[p.interface];
            // The time comes as two halves, the high one first, and is compared with wallUs as
            // microseconds.
            p.us = uint64_t{getLe32(block + 12)} << 32 | getLe32(block + 16);
            const uint32_t captured = getLe32(block + 20);
            // The captured and the original length must agree: no frame is cut short.
            EXPECT_EQ(captured, getLe32(block + 24));
            p.data.assign(block + 28, block + 28 + captured);
            // The data is padded to a multiple of four: 41 bytes take up 44, so the options start
            // at 28 + 44 = 72.
            size_t option = 28 + (captured + 3) / 4 * 4;
            // The options end at code 0 or where the trailing length begins, so a packet without
            // options is read correctly too.
            while (option + 4 <= length - 4 && getLe16(block + option) != 0) {
                const uint16_t optionLength = getLe16(block + option + 2);
                if (getLe16(block + option) == 1)
                    p.comment.assign(block + option + 4, block + option + 4 + optionLength);
                // An option's length leaves out its padding: the 14 characters of "CRC error (-2)"
                // take up 16, and the step is 20 with the option's own header.
                option += 4 + (optionLength + 3u) / 4 * 4;
            }
            back.packets.push_back(std::move(p));
        }
        at += length;
    }
    // Bytes left over after the last block, or a break above, show up here.
    EXPECT_EQ(at, file.size());
    return back;
}

// A raw-IP packet: a valid IPv4 header, a TCP header with a valid checksum, and the frame.
struct TcpPacket {
    uint16_t sourcePort = 0;
    std::vector<uint8_t> payload;
};

TcpPacket readIpv4(const std::vector<uint8_t>& ip) {
    TcpPacket tcp;
    // Twenty bytes of IPv4 header and twenty of TCP header, both without options.
    EXPECT_GE(ip.size(), 40u);
    if (ip.size() < 40) return tcp;
    // Version 4 and a header of five 32-bit words. The fixed offsets below depend on those 20
    // bytes.
    EXPECT_EQ(ip[0], 0x45);
    EXPECT_EQ(getBe16(ip.data() + 2), ip.size());
    // A sum taken over a header that includes its own correct checksum comes out as 0.
    EXPECT_EQ(internetChecksum(ip.data(), 20), 0) << "IPv4 header checksum";
    // The TCP checksum also covers both addresses, the protocol number 6 and the segment's length,
    // which are gathered here and are not sent in this form.
    uint8_t pseudo[12] = {};
    std::copy(ip.data() + 12, ip.data() + 20, pseudo);
    pseudo[9] = 6;
    putBe16(pseudo + 10, static_cast<uint16_t>(ip.size() - 20));
    // internetChecksum returns the complement of the sum; inverting it gives back the running sum,
    // from which the segment's sum continues.
    const uint16_t partial = static_cast<uint16_t>(~internetChecksum(pseudo, 12));
    EXPECT_EQ(internetChecksum(ip.data() + 20, ip.size() - 20, partial), 0) << "TCP checksum";
    tcp.sourcePort = getBe16(ip.data() + 20);
    tcp.payload.assign(ip.begin() + 40, ip.end());
    return tcp;
}

// An exported PDU: its tags (the dissector's name, the numbers by tag) and the frame after them.
struct ExportedPdu {
    std::string dissector;
    std::map<uint16_t, uint32_t> numbers;
    std::vector<uint8_t> frame;
};

// The tags are big-endian, while the pcapng blocks around them are read as little-endian. A tag
// that runs past the end gives back an empty frame, so the comparison of frames fails as well.
ExportedPdu readExportedPdu(const std::vector<uint8_t>& data) {
    ExportedPdu pdu;
    size_t at = 0;
    while (at + 4 <= data.size()) {
        const uint16_t tag = getBe16(data.data() + at);
        const uint16_t length = getBe16(data.data() + at + 2);
        at += 4;
        if (tag == 0) break;
        EXPECT_LE(at + length, data.size());
        if (at + length > data.size()) return pdu;
        // The name keeps its padding zeros, so the test can compare the full eight bytes. Other
        // tags are kept only when they are four bytes long.
        if (tag == 12)
            pdu.dissector.assign(data.begin() + at, data.begin() + at + length);
        else if (length == 4)
            pdu.numbers[tag] =
                uint32_t{getBe16(data.data() + at)} << 16 | getBe16(data.data() + at + 2);
        at += length;
    }
    pdu.frame.assign(data.begin() + at, data.end());
    return pdu;
}

// The command goes through the shell, so redirections and pipes work in it. The exit status is not
// passed on: a command that cannot run looks like one that printed nothing, which haveTshark makes
// use of.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
        pclose(pipe);
    }
    return out;
}

std::string writeTemp(const std::vector<uint8_t>& bytes) {
    // An array and not a pointer to a literal, because mkstemp writes the name it chose over the
    // X's. The caller removes the file.
    char path[] = "/tmp/tarvolin-pcap-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return path;
}

bool haveTshark() {
    return !run("command -v tshark").empty();
}

TEST(CaptureFiles, PcapHoldsEachModbusTcpFrameAsAWellFormedPacket) {
    std::vector<uint8_t> file = pcapFileHeader();
    PcapStream stream;
    const uint64_t t0 = 1'765'000'000'123'456;
    EXPECT_TRUE(
        appendPcapPacket(file, tcpRecord(false, 7, {0x04, 0x03, 0xE8, 0x00, 0x02}, t0), stream));
    EXPECT_TRUE(appendPcapPacket(
        file, tcpRecord(true, 7, {0x04, 0x04, 0x00, 0x01, 0x00, 0x02}, t0 + 420), stream));
    // An answer that never came is no packet.
    TrafficRecord silent = tcpRecord(true, 8, {}, t0 + 900);
    // Even with an empty PDU tcpRecord writes the seven bytes up to the unit, so they are cleared
    // to get a record without a frame.
    silent.bytes.clear();
    EXPECT_FALSE(appendPcapPacket(file, silent, stream));
    // An exception answer, odd-length to exercise the checksum's last byte.
    EXPECT_TRUE(appendPcapPacket(file, tcpRecord(true, 7, {0x84, 0x02}, t0 + 1000), stream));

    const ReadBack back = readPcapng(file);
    // Modbus TCP alone: one raw-IP interface, as libpcap's tools read it.
    EXPECT_EQ(back.interfaces, (std::vector<uint16_t>{kLinkTypeRawIp}));
    ASSERT_EQ(back.packets.size(), 3u);
    std::vector<uint16_t> sourcePorts;
    for (const Packet& p : back.packets) sourcePorts.push_back(readIpv4(p.data).sourcePort);
    // The request leaves from the program's port 40000, both answers from the device's port 1502.
    EXPECT_EQ(sourcePorts, (std::vector<uint16_t>{40000, 1502, 1502}));
    EXPECT_EQ(readIpv4(back.packets[0].data).payload,
              tcpRecord(false, 7, {0x04, 0x03, 0xE8, 0x00, 0x02}, t0).bytes);
    EXPECT_EQ(back.packets[1].us, t0 + 420);

    // The skip ends the test here, but a failure reported above still counts.
    if (!haveTshark()) GTEST_SKIP() << "tshark is not installed";
    const std::string path = writeTemp(file);
    // The device's port is 1502 and not the usual 502, so tshark must be told to read it as Modbus
    // TCP.
    const std::string fields = run("tshark -r " + path +
                                   " -d tcp.port==1502,mbtcp -T fields -e mbtcp.trans_id"
                                   " -e modbus.func_code -e modbus.exception_code 2>/dev/null");
    unlink(path.c_str());
    // One line for each packet: transaction, function, exception. The last answer's 0x84 is
    // function 4 with the top bit set, so it shows function 4 and exception 2.
    EXPECT_EQ(fields, "7\t4\t\n7\t4\t\n7\t4\t2\n");
}

TEST(CaptureFiles, RtuFramesAreExportedPdusForTheModbusRtuDissector) {
    std::vector<uint8_t> file = pcapFileHeader();
    PcapStream stream;
    const uint64_t t0 = 1'765'000'000'000'000;
    const TrafficRecord request = rtuRecord(false, {0x01, 0x04, 0x03, 0xE8, 0x00, 0x02}, t0);
    const TrafficRecord badCrc =
        rtuRecord(true, {0x01, 0x04, 0x02, 0x00, 0x07}, t0 + 2000, rcCrcError);
    const TrafficRecord overTcp =
        rtuRecord(false, {0x01, 0x04, 0x00, 0x00, 0x00, 0x01}, t0 + 3000, rcOk, 1, rtuOverTcpEnds);
    // The first frame is RTU, which makes the exported PDUs interface 0; the Modbus TCP frame
    // after it adds interface 1, and the later RTU frames must reuse 0.
    ASSERT_TRUE(appendPcapPacket(file, request, stream));
    ASSERT_TRUE(appendPcapPacket(
        file, tcpRecord(false, 7, {0x04, 0x03, 0xE8, 0x00, 0x02}, t0 + 1000), stream));
    ASSERT_TRUE(appendPcapPacket(file, badCrc, stream));
    ASSERT_TRUE(appendPcapPacket(file, overTcp, stream));
    TrafficRecord silent = rtuRecord(true, {}, t0 + 4000, rcTimeout);
    // rtuRecord adds a CRC even to an empty frame, and those two bytes would count as a frame.
    silent.bytes.clear();
    EXPECT_FALSE(appendPcapPacket(file, silent, stream));

    const ReadBack back = readPcapng(file);
    // Each framing has its interface, declared once, in the order their first frames came.
    EXPECT_EQ(back.interfaces, (std::vector<uint16_t>{kLinkTypeExportedPdu, kLinkTypeRawIp}));
    ASSERT_EQ(back.packets.size(), 4u);
    EXPECT_EQ(readIpv4(back.packets[1].data).payload.size(), 12u);

    struct Expected {
        // The index within the capture, which leaves out 1, the Modbus TCP frame.
        size_t packet;
        const TrafficRecord* record;
        // The ports tell the dissector the direction and change places for an answer. They are the
        // fixed ones even over TCP, where the record's own ports are 40001 and 4001.
        uint32_t sourcePort, destinationPort, direction;
        bool addresses;
        const char* comment;
    };
    const Expected expected[] = {
        {0, &request, kRtuProgramPort, kRtuDevicePort, 0, false, ""},
        {2, &badCrc, kRtuDevicePort, kRtuProgramPort, 1, false, "CRC error (-2)"},
        {3, &overTcp, kRtuProgramPort, kRtuDevicePort, 0, true, "retry 1"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.packet);
        const Packet& p = back.packets[e.packet];
        EXPECT_EQ(p.linkType, kLinkTypeExportedPdu);
        EXPECT_EQ(p.us, e.record->wallUs);
        EXPECT_EQ(p.comment, e.comment);
        const ExportedPdu pdu = readExportedPdu(p.data);
        // The length is given because a string made from the literal alone would end at the first
        // zero.
        EXPECT_EQ(pdu.dissector, std::string("mbrtu\0\0\0", 8));
        EXPECT_EQ(pdu.frame, e.record->bytes);
        EXPECT_EQ(pdu.numbers.at(25), e.sourcePort);
        EXPECT_EQ(pdu.numbers.at(26), e.destinationPort);
        EXPECT_EQ(pdu.numbers.at(35), e.direction);
        // Address tags are expected only for a frame that came over TCP; on a serial line they
        // must be absent.
        EXPECT_EQ(pdu.numbers.count(20), e.addresses ? 1u : 0u);
        if (e.addresses) {
            EXPECT_EQ(pdu.numbers.at(20), rtuOverTcpEnds.localAddress);
            EXPECT_EQ(pdu.numbers.at(21), rtuOverTcpEnds.peerAddress);
        }
    }
}

// What tshark makes of each frame of a capture of both framings, as "name value" pairs of the
// fields it found: the dissector, query or response (from the Info column), the direction of
// an exported PDU (0 sent, 1 received), then the Modbus fields and the packet's comment.
std::vector<std::string> tsharkLines(const std::string& path, const std::string& options,
                                     bool crc) {
    // One name for each -e field below, in the same order; an empty name shows the value alone.
    // Both unit fields share a name because a frame is either Modbus RTU or Modbus TCP and fills
    // just one of them.
    static const char* const names[] = {"",      "",          "dir",       "unit",
                                        "unit",  "function",  "reference", "file/record",
                                        "bytes", "exception", "comment",   "crc"};
    std::string command = "tshark -r " + path + " " + options +
                          " -T fields -E separator=/t -E occurrence=f -e _ws.col.Protocol"
                          " -e _ws.col.Info -e exported_pdu.p2p_dir -e mbrtu.unit_id"
                          " -e mbtcp.unit_id -e modbus.func_code -e modbus.reference_num"
                          " -e modbus.reference_num_32 -e modbus.byte_cnt"
                          " -e modbus.exception_code -e frame.comment";
    // Asked for last, so the positions of the other fields stay as they are in names.
    if (crc) command += " -e mbrtu.crc16.status";
    std::istringstream out(run(command + " 2>/dev/null"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) {
        std::istringstream fields(line);
        std::string shown;
        size_t i = 0;
        for (std::string field; std::getline(fields, field, '\t'); ++i) {
            // The Info text is cut at its first colon and the next line drops the leading blanks,
            // which leaves "Query" or "Response".
            if (i == 1) field = field.substr(0, field.find(':')); // "   Query: Unit: …"
            field.erase(0, field.find_first_not_of(' '));
            // Empty fields are left out of the line but still counted by the loop, so the names
            // stay matched to their fields.
            if (field.empty() || i >= std::size(names)) continue;
            if (!shown.empty()) shown += ' ';
            shown += names[i][0] ? std::string(names[i]) + ' ' + field : field;
        }
        lines.push_back(shown);
    }
    return lines;
}

TEST(CaptureFiles, TsharkDecodesRtuRequestsAndAnswersBesideModbusTcp) {
    // The frames of a capture in order. Wireshark's defaults tell a query from a response by the
    // function and the length, which works for all but the file services; naming the device's
    // port (kRtuDevicePort) as the Modbus RTU port decides every frame, over TCP too.
    struct Row {
        TrafficRecord record;
        // True where tshark's defaults already give the shown line; false for functions 20 and 21,
        // which are checked only in the second pass.
        bool withoutSetup;
        const char* shown;
        const char* crc; // with CRC verification on: " crc 1" good, " crc 0" bad
    };
    const uint64_t t0 = 1'765'000'000'000'000;
    const std::vector<uint8_t> readFile = {0x01, 0x14, 0x07, 0x06, 0x00,
                                           0x04, 0x00, 0x01, 0x00, 0x02};
    // The answer to a file write repeats the request, so the same bytes serve for both rows below
    // and nothing in the frame itself tells the two apart.
    const std::vector<uint8_t> writeFile = {0x01, 0x15, 0x09, 0x06, 0x00, 0x04,
                                            0x00, 0x01, 0x00, 0x01, 0x12, 0x34};
    // The Modbus TCP rows use port 502, which tshark knows without being told. Their CRC part is
    // empty, since that framing carries no CRC.
    const Row rows[] = {
        {rtuRecord(false, {0x01, 0x04, 0x03, 0xE8, 0x00, 0x02}, t0), true,
         "Modbus RTU Query dir 0 unit 1 function 4 reference 1000", " crc 1"},
        {rtuRecord(true, {0x01, 0x04, 0x04, 0x00, 0x01, 0x00, 0x02}, t0 + 1), true,
         "Modbus RTU Response dir 1 unit 1 function 4 bytes 4", " crc 1"},
        {rtuRecord(true, {0x01, 0x84, 0x02}, t0 + 2, rcException), true,
         "Modbus RTU Response dir 1 unit 1 function 4 exception 2 comment exception (5)", " crc 1"},
        {rtuRecord(true, {0x01, 0x04, 0x04, 0x00, 0x01, 0x00, 0x02}, t0 + 3, rcCrcError), true,
         "Modbus RTU Response dir 1 unit 1 function 4 bytes 4 comment CRC error (-2)", " crc 0"},
        {tcpRecord(false, 9, {0x04, 0x03, 0xE8, 0x00, 0x02}, t0 + 4, 502), true,
         "Modbus/TCP Query unit 1 function 4 reference 1000", ""},
        {tcpRecord(true, 9, {0x04, 0x04, 0x00, 0x01, 0x00, 0x02}, t0 + 5, 502), true,
         "Modbus/TCP Response unit 1 function 4 bytes 4", ""},
        {rtuRecord(false, {0x01, 0x10, 0x00, 0x0A, 0x00, 0x01, 0x02, 0x00, 0x05}, t0 + 6, rcOk, 1),
         true, "Modbus RTU Query dir 0 unit 1 function 16 reference 10 bytes 2 comment retry 1",
         " crc 1"},
        {rtuRecord(true, {0x01, 0x10, 0x00, 0x0A, 0x00, 0x01}, t0 + 7), true,
         "Modbus RTU Response dir 1 unit 1 function 16 reference 10", " crc 1"},
        // File 4, record 1: Wireshark shows them as one 32-bit reference, 4 << 16 | 1.
        {rtuRecord(false, readFile, t0 + 8), false,
         "Modbus RTU Query dir 0 unit 1 function 20 file/record 262145 bytes 7", " crc 1"},
        {rtuRecord(true, {0x01, 0x14, 0x06, 0x05, 0x06, 0x00, 0x01, 0x00, 0x02}, t0 + 9), false,
         "Modbus RTU Response dir 1 unit 1 function 20 bytes 6", " crc 1"},
        {rtuRecord(false, writeFile, t0 + 10, rcOk, 0, rtuOverTcpEnds), false,
         "Modbus RTU Query dir 0 unit 1 function 21 file/record 262145 bytes 9", " crc 1"},
        {rtuRecord(true, writeFile, t0 + 11, rcOk, 0, rtuOverTcpEnds), false,
         "Modbus RTU Response dir 1 unit 1 function 21 file/record 262145 bytes 9", " crc 1"},
    };
    std::vector<uint8_t> file = pcapFileHeader();
    PcapStream stream;
    for (const Row& row : rows) ASSERT_TRUE(appendPcapPacket(file, row.record, stream));

    if (!haveTshark()) GTEST_SKIP() << "tshark is not installed";
    const std::string path = writeTemp(file);
    const std::vector<std::string> plain = tsharkLines(path, "", false);
    // The second pass names the device's port and turns on CRC checking, so every row has to
    // match, with its CRC status at the end.
    const std::vector<std::string> set =
        tsharkLines(path, "-o mbrtu.tcp.port:0 -o mbrtu.crc_verification:TRUE", true);
    unlink(path.c_str());
    // Both sizes must match before the loop uses the row numbers as indexes.
    ASSERT_EQ(plain.size(), std::size(rows));
    ASSERT_EQ(set.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        if (rows[i].withoutSetup) {
            EXPECT_EQ(plain[i], rows[i].shown) << "frame " << i + 1;
        }
        EXPECT_EQ(set[i], std::string(rows[i].shown) + rows[i].crc) << "frame " << i + 1;
    }
}

// Even numbers are requests and odd ones answers; i / 2 gives each pair one transaction number, at
// most 49999, which fits in 16 bits.
TEST(CaptureFiles, AFullMonitorMakesAPcapOfAHundredThousandFrames) {
    std::vector<uint8_t> file = pcapFileHeader();
    PcapStream stream;
    for (uint32_t i = 0; i < 100000; ++i)
        appendPcapPacket(file,
                         tcpRecord(i % 2, static_cast<uint16_t>(i / 2),
                                   i % 2 ? std::vector<uint8_t>{0x04, 0x02, 0x00, 0x01}
                                         : std::vector<uint8_t>{0x04, 0x00, 0x00, 0x00, 0x01},
                                   1'765'000'000'000'000 + i * 100),
                         stream);
    EXPECT_EQ(readPcapng(file).packets.size(), 100000u);
    if (!haveTshark()) GTEST_SKIP() << "tshark is not installed";
    const std::string path = writeTemp(file);
    // The filter keeps only the frames tshark decoded as Modbus TCP, so a single frame it could
    // not read makes the count too small.
    const std::string count =
        run("tshark -r " + path + " -d tcp.port==1502,mbtcp -Y mbtcp 2>/dev/null | wc -l");
    unlink(path.c_str());
    EXPECT_EQ(std::atoi(count.c_str()), 100000);
}

TEST(CaptureFiles, CsvLineCarriesEveryColumn) {
    EXPECT_EQ(captureCsvHeader(),
              "time_ms,wall_time,direction,unit,function,start,length,result,round_trip_ms,"
              "retry,frame\n");
    // The second argument of captureCsvLine is the capture's start: this answer comes 123456
    // microseconds after it, hence "123.456". The 5 in the expected line is rcException, and the 1
    // after the round trip is the retry.
    TrafficRecord answer = tcpRecord(true, 7, {0x84, 0x02}, 1'765'000'000'123'456);
    answer.result = rcException;
    answer.attempt = 1;
    const std::string line = captureCsvLine(answer, 1'765'000'000'000'000);
    // The wall time is local; the rest is fixed.
    ASSERT_GT(line.size(), 40u);
    EXPECT_EQ(line.substr(0, 8), "123.456,");
    EXPECT_NE(
        line.find(",answer,1,Read Input Registers,1000,2,5,0.420,1,00 07 00 00 00 03 01 84 02\n"),
        std::string::npos)
        << line;
    TrafficRecord request =
        tcpRecord(false, 7, {0x04, 0x03, 0xE8, 0x00, 0x02}, 1'765'000'000'000'000);
    // A request has no result and no round trip, so those two columns stay empty, while the retry
    // column still shows 0.
    EXPECT_NE(captureCsvLine(request, 1'765'000'000'000'000)
                  .find(",request,1,Read Input Registers,1000,2,,,0,"),
              std::string::npos);
}

} // namespace
} // namespace tarvolin
