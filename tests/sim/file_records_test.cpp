// The station's file-record services: console, log, FIFO, remote commands and download.
#include "comm/byte_order.h"
#include "sim/radio_network.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvolin::sim::test {
namespace {

// Exchanges Modbus file requests with one simulated station and checks what its console, log,
// FIFO, remote and download files give back. The fixture wraps reads and writes as requests to
// unit 1. A typical exchange is a write that makes the station queue output, then reads that take
// it out record by record until the answer is 14 00. Reading consumes the queue, so the order of
// calls matters. Every test gets a new station whose clock starts at 14:23:46, which lets times be
// compared as fixed text. The derived fixture adds patterned blocks and exception decoding for
// downloads.
class FileRecords : public ::testing::Test {
protected:
    Answer read(uint16_t file, uint16_t words) {
        return handleRequest(station, 1, readFileRequest(file, words));
    }
    Answer write(uint16_t file, uint16_t record, const Bytes& data) {
        return handleRequest(station, 1, writeFileRequest(file, record, data));
    }
    // The word and byte parameters change meaning with the code: for a parameter write (12) they
    // are the value and the parameter number, for log data (0) the first block and the number of
    // blocks. Parameter answers have the same layout, so this also builds the expected records.
    Bytes remote(uint8_t code, uint32_t id, uint16_t wordPar, uint8_t bytePar) {
        return remoteRecord(code, id, wordPar, bytePar);
    }
    // Response records of file 4 until an empty answer.
    std::vector<Bytes> collectRemote() {
        std::vector<Bytes> records;
        // The cap of 100 reads keeps a queue that never runs empty from hanging the test.
        for (int i = 0; i < 100; ++i) {
            const Answer a = read(fileRemote, 100);
            if (a.pdu == hex("14 00")) break;
            records.push_back(recordData(a));
        }
        return records;
    }

    Station station{fixedConfig()};
};

// The device type sits in the top four bits with the number below it: 5 << 28 | 300201 is
// 0x500494A9, which travels low byte first as a9 94 04 50.
const uint32_t kDevice5 = 5u << 28 | 300201; // channel format, T0 T1 T2
const uint32_t kDevice3 = 3u << 28 | 200101; // day format

TEST_F(FileRecords, ConsoleAnswersInRecordsOf98Bytes) {
    const Bytes help = hex("68 65 6c 70 0d 00"); // "help" CR and the pad byte
    const Answer echo = write(fileConsole, 0, help);
    EXPECT_EQ(echo.pdu, writeFileRequest(fileConsole, 0, help));

    std::string text;
    int fullRecords = 0;
    for (;;) {
        const Answer a = read(fileConsole, 100);
        ASSERT_GE(a.pdu.size(), 2u);
        const uint8_t byteCount = a.pdu[1];
        ASSERT_EQ(a.pdu.size(), 2u + byteCount);
        // An empty answer has only its two head bytes, so the loop must leave before looking at
        // bytes 2 and 3.
        if (byteCount == 0) break;
        EXPECT_EQ(a.pdu[2], byteCount - 1); // file response length
        EXPECT_EQ(a.pdu[3], 6);
        EXPECT_EQ(byteCount % 2, 0); // whole registers
        // The newline marks each record's end, so a phrase searched for below must lie within one
        // record.
        text += recordText(a) + "\n";
        // 100 counted bytes are the length byte, the reference type 6 and 98 bytes of text.
        if (byteCount == 100) ++fullRecords;
        ASSERT_LT(fullRecords, 10);
    }
    EXPECT_GE(fullRecords, 1); // a long answer takes several records
    EXPECT_NE(text.find("Commands:"), std::string::npos) << text;
    EXPECT_NE(text.find("log <text>"), std::string::npos) << text;
}

TEST_F(FileRecords, ConsoleCommands) {
    // One write carries three commands, each ended by CR. The 0 pads 13 characters to seven whole
    // registers.
    const Bytes input = {'v', 'e', 'r', '\r', 't', 'i', 'm', 'e', '\r', 'x', 'y', 'z', '\r', 0};
    write(fileConsole, 0, input);
    std::string text;
    for (Answer a = read(fileConsole, 100); a.pdu.size() > 2; a = read(fileConsole, 100))
        text += recordText(a) + "\n";
    EXPECT_NE(text.find("Station 7.000104711"), std::string::npos) << text;
    EXPECT_NE(text.find("Firmware 3.18"), std::string::npos) << text;
    EXPECT_NE(text.find("Time 29.07.2016 14:23:46 UTC"), std::string::npos) << text;
    EXPECT_NE(text.find("Unknown command: xyz"), std::string::npos) << text;
}

TEST_F(FileRecords, LogGivesOneLinePerReadThenEmpty) {
    write(fileConsole, 0, {'l', 'o', 'g', ' ', 'h', 'i', '\r', 0});
    EXPECT_EQ(recordText(read(fileLog, 100)), "14:23:46 Station started");
    EXPECT_EQ(recordText(read(fileLog, 100)), "14:23:46 hi");
    EXPECT_EQ(read(fileLog, 100).pdu, hex("14 00"));
    // A short read request gets the line cut to what it asked for.
    write(fileConsole, 0, {'l', 'o', 'g', ' ', 'a', 'b', 'c', 'd', 'e', 'f', '\r', 0});
    // Three registers hold six characters, so only the start of the time fits.
    EXPECT_EQ(recordText(read(fileLog, 3)), "14:23:");
}

TEST_F(FileRecords, FifoHandsOutReceivedTelegrams) {
    station.advanceTo(fixedStartMs() + 11'000); // two receptions, one every 5 s
    EXPECT_EQ(station.reg(regFifoFill), 2);
    const Bytes data = recordData(read(fileFifo, 120));
    // Each telegram is a length byte of 11 and the 11 bytes it counts, so two make 24 and the
    // second begins at byte 12. One read takes both.
    ASSERT_EQ(data.size(), 24u);
    EXPECT_EQ(data[0], 11);   // length of the rest
    EXPECT_EQ(data[1], 0x44); // C field
    EXPECT_EQ(data[12], 11);
    EXPECT_EQ(station.reg(regFifoFill), 0);
    EXPECT_EQ(read(fileFifo, 120).pdu, hex("14 00"));
}

TEST_F(FileRecords, RemoteInfoVersionAndParameters) {
    write(fileRemote, 0, remote(10, kDevice5, 0, 0));
    std::vector<Bytes> r = collectRemote();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), 16u); // head and four values
    EXPECT_EQ(hexBytes(Bytes(r[0].begin(), r[0].begin() + 5)), "07 a9 94 04 50");

    write(fileRemote, 0, remote(15, kBroadcastId, 0, 0));
    r = collectRemote();
    ASSERT_EQ(r.size(), defaultRadioDevices().size());
    for (const Bytes& rec : r) EXPECT_EQ(rec[0], ptVersion);

    // All four commands are queued before anything is read, and the answers come in the same
    // order. The read of parameter 5 must already see the 1234 written just before it.
    write(fileRemote, 0, remote(12, kDevice5, 1234, 5)); // NVW parameter 5
    write(fileRemote, 0, remote(11, kDevice5, 0, 5));    // NVR parameter 5
    write(fileRemote, 0, remote(11, kDevice5, 0, 'B'));  // NVR the date
    write(fileRemote, 0, remote(11, kDevice5, 0, 'A'));  // NVR the time
    r = collectRemote();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], remote(ptNvWrite, kDevice5, 1234, 5));
    EXPECT_EQ(r[1], remote(ptNvRead, kDevice5, 1234, 5));
    // The date is packed as day + 32 * month + 512 * (year - 2000): 29 + 224 + 8192 = 8445 for
    // 29.07.2016.
    EXPECT_EQ(r[2], remote(ptNvRead, kDevice5, 8445, 'B'));
    EXPECT_EQ(r[3], remote(ptNvRead, kDevice5, 14 * 60 + 23, 'A'));

    write(fileRemote, 0, remote(13, kDevice3, 0, 60)); // dump from parameter 60
    r = collectRemote();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], ptParameters);
    EXPECT_EQ(r[0].size(), 8u + 2 * 4); // parameters 60 to 63
}

TEST_F(FileRecords, RemoteToUnknownDeviceQueuesNothing) {
    write(fileRemote, 0, remote(10, 5u << 28 | 1234, 0, 0));
    EXPECT_TRUE(collectRemote().empty());
}

TEST_F(FileRecords, RemoteDataGivesNumberedLogBlocks) {
    write(fileRemote, 0, remote(0, kDevice5, 0, 0));
    const std::vector<Bytes> r = collectRemote();
    ASSERT_GE(r.size(), 2u);
    for (std::size_t i = 0; i < r.size(); ++i) {
        // A head of 8 bytes and 64 bytes of log data, which puts the last data word at byte 70.
        ASSERT_EQ(r[i].size(), 72u);
        EXPECT_EQ(r[i][0], ptLogData);
        EXPECT_EQ(getLe16(&r[i][5]), i); // block number
    }
    // The log ends with the end marker.
    EXPECT_EQ(getLe16(&r.back()[70]), 0xFFFF);

    // From block 1, two blocks.
    write(fileRemote, 0, remote(0, kDevice5, 1, 2));
    const std::vector<Bytes> part = collectRemote();
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(part[0], r[1]);
}

class Download : public FileRecords {
protected:
    Bytes block(std::size_t size, uint8_t seed) {
        Bytes b(size);
        // The sum wraps at 256: with seed 1 the bytes run 1, 8, 15 and byte 37 is 4. Blocks with
        // different seeds differ at every position, so swapped or lost records show up in the
        // comparison.
        for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i);
        return b;
    }
    uint8_t exceptionOf(const Answer& a) {
        // An exception answer is the function code with bit 7 set and one code byte. Anything else
        // gives 0, so 0 does not prove that the echo is right.
        return a.pdu.size() == 2 && (a.pdu[0] & 0x80) ? a.pdu[1] : 0;
    }
};

TEST_F(Download, ImageArrivesWhole) {
    const Bytes b0 = block(128, 1), b1 = block(128, 2), last = block(44, 3);
    EXPECT_EQ(exceptionOf(write(1, 0, b0)), 0);
    EXPECT_EQ(exceptionOf(write(1, 1, b1)), 0);
    // The repeat must be accepted but not appended: the image below is 128 + 128 + 44 = 300 bytes.
    EXPECT_EQ(exceptionOf(write(1, 1, b1)), 0); // sent again after a lost answer
    EXPECT_FALSE(station.lastDownload());
    EXPECT_EQ(exceptionOf(write(1, 9999, last)), 0);
    ASSERT_TRUE(station.lastDownload());
    Bytes expected = b0;
    expected.insert(expected.end(), b1.begin(), b1.end());
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(station.lastDownload()->file, 1);
    EXPECT_EQ(station.lastDownload()->bytes, expected);
    EXPECT_EQ(station.lastDownload()->crc, crc32(expected));

    std::string log;
    for (Answer a = read(fileLog, 100); a.pdu.size() > 2; a = read(fileLog, 100))
        log += recordText(a) + "\n";
    EXPECT_NE(log.find("Download file 1 complete: 300 bytes, CRC-32 0x"), std::string::npos) << log;
}

TEST_F(Download, ShortFileIsTheFinalRecordAlone) {
    // Record 9999 closes a download, and here it also opens one, with no record 0 before it.
    EXPECT_EQ(exceptionOf(write(10, 9999, block(2, 9))), 0);
    ASSERT_TRUE(station.lastDownload());
    EXPECT_EQ(station.lastDownload()->file, 10);
    EXPECT_EQ(station.lastDownload()->bytes, block(2, 9));
}

TEST_F(Download, OrderAndLengthAreChecked) {
    EXPECT_EQ(exceptionOf(write(8, 1, block(128, 0))), 2); // no download started
    EXPECT_EQ(exceptionOf(write(8, 0, block(100, 0))), 3); // short block
    EXPECT_EQ(exceptionOf(write(8, 0, block(128, 0))), 0);
    EXPECT_EQ(exceptionOf(write(8, 2, block(128, 0))), 2); // record 1 skipped
    EXPECT_EQ(exceptionOf(write(9, 1, block(128, 0))), 2); // another file
    EXPECT_EQ(exceptionOf(write(8, 9999, block(130, 0))), 3);
    // The refused writes have not disturbed the running download: record 1 still follows record 0,
    // and the total comes to 2 * 128 bytes.
    EXPECT_EQ(exceptionOf(write(8, 1, block(128, 0))), 0);
    EXPECT_EQ(exceptionOf(write(8, 9999, {})), 0); // empty final record
    ASSERT_TRUE(station.lastDownload());
    EXPECT_EQ(station.lastDownload()->bytes.size(), 256u);
}

} // namespace
} // namespace tarvolin::sim::test
