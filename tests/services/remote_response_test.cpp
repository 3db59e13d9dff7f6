/*
 * Checks how a received remote record becomes text: a header line with time stamp, device and
 * parameters, a suffix that depends on the packet type, and for log data the decoded block below
 * it. The record starts with the same 8-byte head that commands use. remoteRecordLines also writes
 * the device type of a log record into the LogDecoderState it is given, and this type selects the
 * log format. Bytes that were not received are shown as "?".
 */
#include <gtest/gtest.h>

#include "services/remote_response.h"

#include <vector>

using namespace tarvolin;

namespace {

const QTime kStamp(9, 5, 7, 380);
// The time stamp is cut to tenths, not rounded: 380 ms shows as .3.
const QString kTs = "09:05:07.3";

// Head with device type 5, serial 1234.
std::vector<uint8_t> head(uint8_t code, uint16_t wordPar, uint8_t bytePar) {
    return {code,
            0xD2,
            0x04,
            0x00,
            0x50,
            static_cast<uint8_t>(wordPar),
            static_cast<uint8_t>(wordPar >> 8),
            bytePar};
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

QStringList lines(const std::vector<uint8_t>& record, bool hexdump = false) {
    // A new decoder for each call keeps one case from influencing the next; tests about decoder
    // state call remoteRecordLines themselves.
    LogDecoderState decoder;
    return remoteRecordLines(record, hexdump, kStamp, decoder);
}

} // namespace

TEST(RemoteResponse, HeaderAndSuffixByPacketType) {
    struct Case {
        std::vector<uint8_t> record;
        QString line;
    };
    const QString id = kTs + "  ID:5.1234";
    // wp is printed as a signed number, but some suffixes read the same bits differently: 0xC803
    // is wp:-14333 and Version:200.3, 40000 is wp:-25536 and block 40000. With packet type 2 the
    // byte parameter selects the meaning, 'A' for minutes of the day (754 = 12 * 60 + 34) and 'B'
    // for a date. A value with only one of its two bytes received shows "?" as a whole, as the
    // version does in the six-byte record.
    const Case cases[] = {
        {head(2, 754, 'A'), id + " pt:2 bp:65 wp:754 Time:12:34"},
        {head(2, 8445, 'B'), id + " pt:2 bp:66 wp:8445 Date:29.07.2016"},
        {head(2, 0xFFFF, 3), id + " pt:2 bp:3 wp:-1 NVR:3:-1"},
        {head(1, 0x0203, 0), id + " pt:1 bp:0 wp:515 Version:2.3 run"},
        {head(1, 0x0203, 1), id + " pt:1 bp:1 wp:515 Version:2.3 stopp"},
        {head(1, 0xC803, 0), id + " pt:1 bp:0 wp:-14333 Version:200.3 run"},
        {head(0xE1, 0x0203, 0), id + " pt:1 bp:0 wp:515 Version:2.3 run"}, // bits 5-7 ignored
        {head(3, 7, 9), id + " pt:3 bp:9 wp:7 NVW:9:7"},
        {head(4, 2, 1) + std::vector<uint8_t>{1, 0, 0xFF, 0xFF, 5},
         id + " pt:4 bp:1 wp:2 NVP:1:2   1:1    2:-1    3:? "},
        {head(7, 0xFFFE, 4) + std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 0xFF, 0x7F},
         id + " pt:7 bp:4 wp:-2 INF:4 0:-2 1:1 2:2 3:3 4:32767"},
        {head(7, 0, 4) + std::vector<uint8_t>{1, 0, 2},
         id + " pt:7 bp:4 wp:0 INF:4 0:0 1:1 2:? 3:? 4:?"},
        {head(22, 40000, 0), id + " pt:22 bp:0 wp:-25536 Logdata Block:40000"},
        {head(9, 1, 2), id + " pt:9 bp:2 wp:1"},
        // Values a short head did not bring are not made up.
        {{2}, kTs + "  ID:?.? pt:2 bp:? wp:? NVR:?:?"},
        {{1, 0xD2, 0x04, 0x00, 0x50, 0x03}, id + " pt:1 bp:? wp:? Version:?.? ?"},
        {{22, 0xD2, 0x04, 0x00, 0x50, 0x40, 0x9C},
         id + " pt:22 bp:? wp:-25536 Logdata Block:40000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(c.record), QStringList{c.line}) << c.line.toStdString();
}

TEST(RemoteResponse, HexdumpShowsBytesOnly) {
    LogDecoderState decoder;
    decoder.logDeviceType = 3;
    std::vector<uint8_t> record = head(22, 1, 0);
    record.resize(kLogDataRecordBytes, 0);
    const QStringList shown = remoteRecordLines(record, true, kStamp, decoder);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(" 16 d2 04 00 50 01 00 00 00")) << shown[0].toStdString();
    // Each byte takes a space and two digits, and a full log record is 8 head bytes plus 64 block
    // bytes.
    EXPECT_EQ(shown[0].size(), 3 * 72);
    // The head names type 5, but a hex dump must not touch the decoder, so the 3 set above stays.
    EXPECT_EQ(decoder.logDeviceType, 3);
}

TEST(RemoteResponse, LogDataSetsDeviceTypeAndDecodesFullBlocks) {
    LogDecoderState decoder;
    // Channel format, device type 5: one record, then an end marker.
    const std::vector<uint8_t> block = {0xDF, 0x73, 0xAF, 0x00, 0xFD, 0x20, 0x13, 0x00,
                                        0x66, 0x08, 0xC8, 0xFE, 0xE8, 0x03, 0xFF, 0xFF};
    // Block 40000 is still decoded and not dumped as hex, because as a signed 16-bit number it is
    // -25536 and lies below 2044. The zeros added by resize come after the end marker and give no
    // values.
    std::vector<uint8_t> record = head(22, 40000, 0) + block;
    record.resize(kLogDataRecordBytes, 0);

    const QStringList shown = remoteRecordLines(record, false, kStamp, decoder);
    EXPECT_EQ(decoder.logDeviceType, 5);
    EXPECT_EQ(shown, (QStringList{
                         kTs + "  ID:5.1234 pt:22 bp:0 wp:-25536 Logdata Block:40000",
                         " # 29.07.2016 08:15 Cfg: 0x0013 Bat:3.50 T0:21.50 T1:-3.12 T2:10.00",
                     }));

    // One byte short of a block: the header line alone, the type still taken.
    record.pop_back();
    // Changes the type in the top four bits from 5 to 6, so the check below can tell a newly taken
    // type from the old one.
    record[4] = 0x60;
    EXPECT_EQ(remoteRecordLines(record, false, kStamp, decoder).size(), 1);
    EXPECT_EQ(decoder.logDeviceType, 6);
}

TEST(RemoteResponse, HexBlockShowsHighByteFirst) {
    LogDecoderState decoder;
    // The bytes 34 12 form the word 0x1234, which is printed as 12 34, the reverse of the received
    // order. The 32 words fill two lines of 16 below the header line.
    std::vector<uint8_t> record = head(22, 2044, 0) + std::vector<uint8_t>{0x34, 0x12, 0xFF, 0xFF};
    record.resize(kLogDataRecordBytes, 0);
    const QStringList shown = remoteRecordLines(record, false, kStamp, decoder);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown[1].startsWith("12 34 ff ff 00 00 ")) << shown[1].toStdString();
}

// Records cut at every length: what was not received shows as "?", nothing is read beyond the
// record (the sanitizer build checks that).
TEST(RemoteResponse, RecordsOfEveryLength) {
    for (uint8_t type : {1, 2, 3, 4, 7, 22, 9}) {
        std::vector<uint8_t> full = head(type, 0x4142, 'A');
        full.resize(kLogDataRecordBytes, 0x41);
        for (std::size_t n = 0; n <= full.size(); ++n) {
            LogDecoderState decoder;
            // Copies just the first n bytes into a vector of their own, so a read past the cut
            // leaves its contents instead of finding the rest of full.
            const std::vector<uint8_t> record(full.begin(), full.begin() + n);
            const QStringList shown = remoteRecordLines(record, false, kStamp, decoder);
            ASSERT_FALSE(shown.isEmpty());
            // The limits follow from the head: the ID needs bytes 0 to 4, wp bytes 5 and 6, bp
            // byte 7.
            EXPECT_EQ(shown[0].contains(" bp:?"), n < 8) << int(type) << " " << n;
            EXPECT_EQ(shown[0].contains(" wp:?"), n < 7) << int(type) << " " << n;
            EXPECT_EQ(shown[0].contains("ID:?.?"), n < 5) << int(type) << " " << n;
            EXPECT_EQ(shown.size() > 1, type == 22 && n == kLogDataRecordBytes);
        }
    }
}
