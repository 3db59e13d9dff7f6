#include <gtest/gtest.h>

#include "comm/byte_order.h"
#include "monitor/capture_files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvolin {
namespace {

constexpr uint32_t loopback = 0x7F000001;

TrafficRecord tcpRecord(bool answer, uint16_t transactionId, std::vector<uint8_t> pdu,
                        uint64_t wallUs) {
    TrafficRecord r;
    r.direction = answer ? TrafficEvent::Direction::answer : TrafficEvent::Direction::request;
    r.framing = Framing::tcp;
    r.wallUs = wallUs;
    r.roundTripUs = answer ? 420 : 0;
    r.info = describeRequest(std::vector<uint8_t>{0x01, 0x04, 0x03, 0xE8, 0x00, 0x02});
    r.endpoints = {loopback, 40000, loopback + 1, 1502};
    r.bytes = {static_cast<uint8_t>(transactionId >> 8), static_cast<uint8_t>(transactionId), 0,
               0, 0, static_cast<uint8_t>(pdu.size() + 1), 0x01};
    r.bytes.insert(r.bytes.end(), pdu.begin(), pdu.end());
    return r;
}

// The pcap's own structure, read back: file header, then per packet its record header, a
// valid IPv4 header, a TCP header with a valid checksum, and the frame.
struct ReadBack {
    size_t packets = 0;
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<uint16_t> sourcePorts;
};

ReadBack readPcap(const std::vector<uint8_t>& file) {
    ReadBack back;
    EXPECT_GE(file.size(), 24u);
    EXPECT_EQ(getLe32(file.data()), 0xA1B2C3D4u);
    EXPECT_EQ(getLe16(file.data() + 4), 2);
    EXPECT_EQ(getLe16(file.data() + 6), 4);
    EXPECT_EQ(getLe32(file.data() + 20), 101u);
    size_t at = 24;
    while (at < file.size()) {
        EXPECT_LE(at + 16, file.size());
        const uint32_t captured = getLe32(file.data() + at + 8);
        EXPECT_EQ(captured, getLe32(file.data() + at + 12));
        const uint8_t* ip = file.data() + at + 16;
        EXPECT_LE(at + 16 + captured, file.size());
        EXPECT_EQ(ip[0], 0x45);
        EXPECT_EQ(getBe16(ip + 2), captured);
        EXPECT_EQ(internetChecksum(ip, 20), 0) << "IPv4 header checksum";
        uint8_t pseudo[12] = {};
        std::copy(ip + 12, ip + 20, pseudo);
        pseudo[9] = 6;
        putBe16(pseudo + 10, static_cast<uint16_t>(captured - 20));
        const uint16_t partial = static_cast<uint16_t>(~internetChecksum(pseudo, 12));
        EXPECT_EQ(internetChecksum(ip + 20, captured - 20, partial), 0) << "TCP checksum";
        back.sourcePorts.push_back(getBe16(ip + 20));
        back.payloads.emplace_back(ip + 40, ip + captured);
        ++back.packets;
        at += 16 + captured;
    }
    EXPECT_EQ(at, file.size());
    return back;
}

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
    char path[] = "/tmp/tarvolin-pcap-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return path;
}

TEST(CaptureFiles, PcapHoldsEachModbusTcpFrameAsAWellFormedPacket) {
    std::vector<uint8_t> file = pcapFileHeader();
    PcapStream stream;
    const uint64_t t0 = 1'765'000'000'123'456;
    EXPECT_TRUE(appendPcapPacket(file, tcpRecord(false, 7, {0x04, 0x03, 0xE8, 0x00, 0x02}, t0), stream));
    EXPECT_TRUE(appendPcapPacket(
        file, tcpRecord(true, 7, {0x04, 0x04, 0x00, 0x01, 0x00, 0x02}, t0 + 420), stream));
    // An answer that never came, and a serial frame, are no packets.
    TrafficRecord silent = tcpRecord(true, 8, {}, t0 + 900);
    silent.bytes.clear();
    EXPECT_FALSE(appendPcapPacket(file, silent, stream));
    TrafficRecord serial = tcpRecord(false, 9, {0x04}, t0);
    serial.framing = Framing::rtu;
    EXPECT_FALSE(appendPcapPacket(file, serial, stream));
    // An exception answer, odd-length to exercise the checksum's last byte.
    EXPECT_TRUE(appendPcapPacket(file, tcpRecord(true, 7, {0x84, 0x02}, t0 + 1000), stream));

    const ReadBack back = readPcap(file);
    ASSERT_EQ(back.packets, 3u);
    EXPECT_EQ(back.sourcePorts, (std::vector<uint16_t>{40000, 1502, 1502}));
    EXPECT_EQ(back.payloads[0], tcpRecord(false, 7, {0x04, 0x03, 0xE8, 0x00, 0x02}, t0).bytes);

    if (run("command -v tshark").empty()) GTEST_SKIP() << "tshark is not installed";
    const std::string path = writeTemp(file);
    const std::string fields = run("tshark -r " + path +
                                   " -d tcp.port==1502,mbtcp -T fields -e mbtcp.trans_id"
                                   " -e modbus.func_code -e modbus.exception_code 2>/dev/null");
    unlink(path.c_str());
    EXPECT_EQ(fields, "7\t4\t\n7\t4\t\n7\t4\t2\n");
}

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
    EXPECT_EQ(readPcap(file).packets, 100000u);
    if (run("command -v tshark").empty()) GTEST_SKIP() << "tshark is not installed";
    const std::string path = writeTemp(file);
    const std::string count =
        run("tshark -r " + path + " -d tcp.port==1502,mbtcp -Y mbtcp 2>/dev/null | wc -l");
    unlink(path.c_str());
    EXPECT_EQ(std::atoi(count.c_str()), 100000);
}

TEST(CaptureFiles, CsvLineCarriesEveryColumn) {
    EXPECT_EQ(captureCsvHeader(),
              "time_ms,wall_time,direction,unit,function,start,length,result,round_trip_ms,"
              "retry,frame\n");
    TrafficRecord answer = tcpRecord(true, 7, {0x84, 0x02}, 1'765'000'000'123'456);
    answer.result = rcException;
    answer.attempt = 1;
    const std::string line = captureCsvLine(answer, 1'765'000'000'000'000);
    // The wall time is local; the rest is fixed.
    ASSERT_GT(line.size(), 40u);
    EXPECT_EQ(line.substr(0, 8), "123.456,");
    EXPECT_NE(line.find(",answer,1,Read Input Registers,1000,2,5,0.420,1,00 07 00 00 00 03 01 84 02\n"),
              std::string::npos)
        << line;
    TrafficRecord request = tcpRecord(false, 7, {0x04, 0x03, 0xE8, 0x00, 0x02}, 1'765'000'000'000'000);
    EXPECT_NE(captureCsvLine(request, 1'765'000'000'000'000).find(",request,1,Read Input Registers,1000,2,,,0,"),
              std::string::npos);
}

} // namespace
} // namespace tarvolin
