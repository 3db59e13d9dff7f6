// The program's Modbus engine against the simulator, over TCP, over the pseudo-terminal and
// with RTU frames over TCP:
// the four transactions, the result codes the faults produce, and a download image.
#include "comm/link.h"
#include "comm/result_codes.h"
#include "comm/rtu.h"
#include "download/record_plan.h"
#include "sim_lines.h"
#include "sim_peer.h"
#include "tests/support/test_times.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tarvolin::sim::test {
namespace {

// Runs the engine against an in-process simulator. Each test gets a simulator, a link and a store
// directory of its own, so faults, register writes and downloads don't carry over from one test or
// transport to the next.
class EngineE2e : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/tarvolin-sim-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        storeDir = dir;
        SimulatorOptions o = testOptions();
        o.storeDir = storeDir;
        o.rtuTcp = GetParam() == Line::RtuOverTcp;
        sim = std::make_unique<Simulator>(o);
        // Set before start() so that no request goes uncounted. Lines holding " < " are the ones
        // counted as requests. The simulator has to answer while the test thread waits inside a
        // link call, hence the atomic counter.
        sim->setTrace([this](std::string_view line) {
            if (line.find(" < ") != std::string_view::npos) ++requests;
        });
        std::string error;
        ASSERT_TRUE(sim->start(error)) << error;
        ASSERT_TRUE(openLine(link, *sim, GetParam()));
        link.setTimes(tarvolin::test::testTimes);
    }
    void TearDown() override {
        // The order matters: the trace callback uses this fixture's counter, so the simulator goes
        // while the members still exist, and rmdir needs an empty directory. Removing a file that
        // no test created just fails, and the result is ignored.
        link.close();
        sim.reset();
        for (const char* name : {"/file1.bin", "/file1.bin.part"})
            std::remove((storeDir + name).c_str());
        rmdir(storeDir.c_str());
    }

    ResultCode readRegisters(uint8_t unit, uint16_t start, uint16_t quantity) {
        // A register is two bytes, so the largest read here, 125 registers, fills 250 of the 256
        // bytes in buf.
        return link.readInputRegisters(unit, 4, start, buf, quantity,
                                       static_cast<uint16_t>(2 * quantity));
    }

    ModbusLink link;
    std::unique_ptr<Simulator> sim;
    std::string storeDir;
    std::atomic<int> requests{0};
    uint8_t buf[256] = {};
};

TEST_P(EngineE2e, FourTransactions) {
    ASSERT_EQ(readRegisters(1, 0, 2), rcOk);
    // Each register comes high byte first, but the low word is in the first register: 0x9907 and
    // 0x7001 make the serial number 0x70019907.
    EXPECT_EQ(hexBytes(std::span(buf, 4)), "99 07 70 01");
    ASSERT_EQ(readRegisters(1, 0, 125), rcOk);

    const uint8_t limit[] = {0x01, 0x23};
    ASSERT_EQ(link.writeRegisters(1, 16, 208, limit, 1, 2), rcOk);
    ASSERT_EQ(readRegisters(1, 208, 1), rcOk);
    EXPECT_EQ(hexBytes(std::span(buf, 2)), "01 23");

    // Five characters are an odd number of bytes; the closing zero fills the third register,
    // giving 3 registers and 6 bytes in the call below.
    const uint8_t help[] = {'h', 'e', 'l', 'p', '\r', 0};
    ASSERT_EQ(link.writeFileRecord(1, 21, 6, 2, 0, help, 3, 6), rcOk);
    uint16_t count = 0;
    // Lengths and count are in registers: 100 of them are 200 bytes in buf. The text starts after
    // the first two bytes.
    ASSERT_EQ(link.readFileRecord(1, 20, 6, 2, 0, buf, 100, &count), rcOk);
    EXPECT_EQ(count, 100); // a full record: more follows
    EXPECT_EQ(buf[0], 99);
    EXPECT_EQ(buf[1], 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 2), 9), "Commands:");

    // Virtual unit 3 answers its own registers.
    ASSERT_EQ(readRegisters(3, 3003, 1), rcOk);
    EXPECT_EQ(hexBytes(std::span(buf, 2)), "00 05");
}

TEST_P(EngineE2e, ResultCodesOfFaultsAndExceptions) {
    sim->setFaults({.busyEvery = 1});
    EXPECT_EQ(readRegisters(1, 0, 1), rcBusy);
    sim->setFaults({});
    // The two registers asked for are 20999 and 21000; exception 2 is Modbus's illegal data
    // address.
    EXPECT_EQ(readRegisters(1, 20999, 2), rcException); // exception 2

    // Silence costs three sends and ends in a time-out.
    sim->setFaults({.silentEvery = 1});
    // The reads above were counted too, so the count starts again here.
    requests = 0;
    EXPECT_EQ(readRegisters(1, 0, 1), rcTimeout);
    EXPECT_EQ(requests.load(), 3);
    sim->setFaults({});
    EXPECT_EQ(readRegisters(1, 0, 1), rcOk); // the late answers got nowhere

    // An absent unit stays silent.
    EXPECT_EQ(readRegisters(50, 3000, 1), rcTimeout);

    // Late, but within the time-out.
    sim->setFaults({.delayMs = tarvolin::test::testTimes.rtuAnswerMs / 3});
    // The delay is a fraction of the link's own answer time, so it stays below that limit if the
    // test times change.
    EXPECT_EQ(readRegisters(1, 0, 2), rcOk);
    EXPECT_EQ(hexBytes(std::span(buf, 4)), "99 07 70 01");
}

TEST_P(EngineE2e, DownloadArrivesByteForByte) {
    std::string file = "KLP1\r\n";
    // Only the low byte of each value is kept. As 13 is odd, the pattern repeats only after 256
    // bytes, so a shifted or swapped record would show in the comparison.
    for (int i = 0; i < 301; ++i) file.push_back(static_cast<char>(i * 13 + 5));
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()),
                                         file.size());
    const DownloadPlan plan = planDownload("fw.bin", bytes);
    ASSERT_EQ(plan.verdict, PlanVerdict::Send);
    ASSERT_EQ(plan.records.size(), 3u);
    for (const PlannedRecord& r : plan.records) {
        const RecordPayload p = recordPayload(bytes, r);
        ASSERT_EQ(link.writeFileRecord(1, 21, 6, plan.fileNumber, r.recordNumber, p.data.data(),
                                       p.recordLength, p.dataLength),
                  rcOk)
            << r.recordNumber;
    }
    // The six header bytes are not part of the image. The 301 bytes left are odd in number, so one
    // pad byte completes the last register: 302 bytes, or 151 registers.
    Bytes expected(file.begin() + 6, file.end());
    expected.push_back(downloadPadByte);

    const std::optional<DownloadImage> image = sim->lastDownload();
    // Stops the test here if there is no image, since the lines below dereference the optional.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->file, 1);
    EXPECT_EQ(image->bytes, expected);
    std::ifstream stored(storeDir + "/file1.bin", std::ios::binary);
    const Bytes onDisk{std::istreambuf_iterator<char>(stored), {}};
    EXPECT_EQ(onDisk, expected);
}

INSTANTIATE_TEST_SUITE_P(Transports, EngineE2e,
                         ::testing::Values(Line::Tcp, Line::Rtu, Line::RtuOverTcp),
                         lineTestName);

// Faults that belong to one transport.
TEST(EngineE2eRtu, CorruptedCrcIsRetriedThenReported) {
    ModbusLink link;
    Simulator sim(testOptions());
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    ASSERT_EQ(link.serialOpen(sim.ptyPath().c_str(), 19200, 0), 1);
    uint8_t buf[256];
    sim.setFaults({.corruptEvery = 1});
    // Every try meets a bad CRC, so the retries run out and the CRC error itself is reported, not
    // a time-out.
    EXPECT_EQ(link.readInputRegisters(1, 4, 0, buf, 1, 2), rcCrcError);
    // Every second answer bad: the first try of this read fails, the second gets through.
    sim.setFaults({.corruptEvery = 2});
    ASSERT_EQ(link.readInputRegisters(1, 4, 9, buf, 1, 2), rcOk);
    // A retried read ends on a good answer, so the next one starts on a bad answer again. Two
    // reads in a row therefore meet at least one bad answer, whichever kind came first.
    EXPECT_EQ(link.readInputRegisters(1, 4, 9, buf, 1, 2), rcOk);
    EXPECT_EQ(hexBytes(std::span(buf, 2)), "00 03");
    link.close();
}

TEST(EngineE2eTcp, SingleByteAnswersAndClosedConnection) {
    ModbusLink link;
    SimulatorOptions o = testOptions();
    o.pty = false;
    Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    ASSERT_EQ(link.tcpConnect(("127.0.0.1:" + std::to_string(sim.tcpPort())).c_str()), 1);
    uint8_t buf[256];
    // The answer for two registers is 13 bytes over Modbus TCP (7 of header, function, byte count,
    // 4 of data), which the link must gather from separate pieces.
    sim.setFaults({.singleBytes = true});
    ASSERT_EQ(link.readInputRegisters(1, 4, 0, buf, 2, 4), rcOk);
    EXPECT_EQ(hexBytes(std::span(buf, 4)), "99 07 70 01");
    // The first read still gets its answer; the closed connection shows only in the second.
    sim.setFaults({.closeAfter = 1});
    EXPECT_EQ(link.readInputRegisters(1, 4, 0, buf, 2, 4), rcOk);
    EXPECT_EQ(link.readInputRegisters(1, 4, 0, buf, 2, 4), rcSocketError);
    link.close();
}

// A device server passes on what comes off its line: bad CRCs are tried again, answers in
// pieces are put together, and a connection it closes ends the transaction with -8.
TEST(EngineE2eRtuOverTcp, CrcFaultsPiecesAndAClosedConnection) {
    ModbusLink link;
    SimulatorOptions o = testOptions();
    // Leaves the RTU-over-TCP listener as the only one of the three transports switched on.
    o.pty = false;
    o.tcp = false;
    o.rtuTcp = true;
    Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    const std::string address = "127.0.0.1:" + std::to_string(sim.rtuTcpPort());
    ASSERT_EQ(link.rtuOverTcpConnect(address.c_str()), 1);
    uint8_t buf[256];
    // RTU frames keep their CRC inside the TCP stream, so the serial line's CRC faults apply here
    // as well.
    sim.setFaults({.corruptEvery = 1});
    EXPECT_EQ(link.readInputRegisters(1, 4, 0, buf, 1, 2), rcCrcError);
    sim.setFaults({.corruptEvery = 2});
    ASSERT_EQ(link.readInputRegisters(1, 4, 9, buf, 1, 2), rcOk);
    EXPECT_EQ(hexBytes(std::span(buf, 2)), "00 03");
    sim.setFaults({.singleBytes = true});
    ASSERT_EQ(link.readInputRegisters(1, 4, 0, buf, 2, 4), rcOk);
    EXPECT_EQ(hexBytes(std::span(buf, 4)), "99 07 70 01");
    sim.setFaults({.closeAfter = 1});
    EXPECT_EQ(link.readInputRegisters(1, 4, 0, buf, 2, 4), rcOk);
    EXPECT_EQ(link.readInputRegisters(1, 4, 0, buf, 2, 4), rcSocketError);
    link.close();
}

} // namespace
} // namespace tarvolin::sim::test
