// Modbus RTU on a serial line, at a scripted slave on a pseudo-terminal: the bytes on the wire,
// the quiet time, the time-outs, late answers and a device that goes away. How the answers'
// contents come to their results is tested over a scripted stream (rtu_answers_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

#include "comm/link.h"
#include "comm/requests.h"
#include "comm/result_codes.h"
#include "comm/rtu.h"
#include "comm/serial_port.h"
#include "support/scripted_slave.h"
#include "support/test_times.h"

using namespace tarvolin;
using test::Answer;
using test::Bytes;
using test::Reply;
using test::rtuFrame;
using test::ScriptedSlave;

namespace {

class RtuTransactionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(slave.ok());
        ASSERT_EQ(link.serialOpen(slave.devicePath().c_str(), 19200, 0), 1);
    }
    void TearDown() override {
        link.close();
        slave.stop();
    }

    // Register bytes 00 00, 00 01, ... as okReply() answers a read from register 0.
    static Bytes registerBytes(uint16_t start, int count) {
        Bytes b;
        for (int i = 0; i < count; ++i) {
            b.push_back(static_cast<uint8_t>((start + i) >> 8));
            b.push_back(static_cast<uint8_t>(start + i));
        }
        return b;
    }

    static Answer silent(const test::Request&) { return {}; }

    ResultCode readTwoRegisters(uint8_t* buffer) { return link.readInputRegisters(1, 4, 0, buffer, 2, 4); }

    // Opens the line again at another rate, no parity.
    void reopenAt(uint32_t baud) {
        link.close();
        ASSERT_EQ(link.serialOpen(slave.devicePath().c_str(), baud, 0), 1);
    }

    // The link's RTU line, driven directly by the tests of its timing.
    RtuLine& line() {
        RtuLine* open = link.rtuLine();
        EXPECT_NE(open, nullptr);
        return *open;
    }

    // Time on the wire of a frame of `bytes` characters of 10 bits (start, 8 data, stop),
    // worked out here on its own, not with the engine's function: in microseconds rounded down
    // (for the least time a wait must have taken), and in milliseconds rounded up (for a peer
    // that must not answer early).
    static int64_t wireUs(uint32_t baud, size_t bytes) {
        return static_cast<int64_t>(bytes * 10 * 1000000 / baud);
    }
    static int wireMs(uint32_t baud, size_t bytes) {
        return static_cast<int>((bytes * 10 * 1000 + baud - 1) / baud);
    }

    // Waits until `bytes` bytes have reached the engine's end of the line and drops them there.
    void dropArrived(size_t bytes) {
        for (int i = 0; i < 2000 && slave.pty()->unreadByDevice() < static_cast<int>(bytes); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        line().waitLineQuiet();
    }

    ScriptedSlave slave{ScriptedSlave::Transport::rtu};
    ModbusLink link;
};

} // namespace

TEST_F(RtuTransactionTest, RequestsOnTheWire) {
    uint8_t buffer[255] = {};
    EXPECT_EQ(readTwoRegisters(buffer), rcOk);
    EXPECT_EQ(Bytes(buffer, buffer + 4), registerBytes(0, 2));

    const uint8_t regs[] = {0x00, 0x2A, 0x01, 0x00};
    EXPECT_EQ(link.writeRegisters(2, 16, 70, regs, 2, 4), rcOk);
    const uint8_t text[] = {'h', 'i', '\r', 0};
    EXPECT_EQ(link.writeFileRecord(3, 21, 6, 2, 0, text, 2, 4), rcOk);
    uint16_t byteCount = 0;
    EXPECT_EQ(link.readFileRecord(4, 20, 6, 3, 0, buffer, 100, &byteCount), rcOk);

    const std::vector<test::Request> seen = slave.requests();
    ASSERT_EQ(seen.size(), 4u);
    // CRC low byte first: the known frame 01 04 00 00 00 02 ends in 71 CB.
    EXPECT_EQ(seen[0].wire, (Bytes{0x01, 0x04, 0x00, 0x00, 0x00, 0x02, 0x71, 0xCB}));
    EXPECT_EQ(seen[1].wire,
              rtuFrame(2, {0x10, 0x00, 0x46, 0x00, 0x02, 0x04, 0x00, 0x2A, 0x01, 0x00}));
    EXPECT_EQ(seen[2].wire, rtuFrame(3, {0x15, 0x0B, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 'h',
                                         'i', '\r', 0x00}));
    EXPECT_EQ(seen[3].wire, rtuFrame(4, {0x14, 0x07, 0x06, 0x00, 0x03, 0x00, 0x00, 0x00, 0x64}));
}

TEST_F(RtuTransactionTest, LongestFrameLeavesWhole) {
    uint8_t data[244];
    for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(link.writeFileRecord(1, 21, 6, 8, 7, data, 122, 244), rcOk);
    Bytes pdu{0x15, 251, 0x06, 0x00, 0x08, 0x00, 0x07, 0x00, 122};
    for (uint8_t byte : data) pdu.push_back(byte);
    ASSERT_EQ(slave.requestCount(), 1u);
    EXPECT_EQ(slave.requests()[0].wire.size(), 256u);
    EXPECT_EQ(slave.requests()[0].wire, rtuFrame(1, pdu));
}

TEST_F(RtuTransactionTest, RequestRightAfterAnAnswerWaitsTheQuietTime) {
    uint8_t buffer[255];
    ASSERT_EQ(readTwoRegisters(buffer), rcOk);
    const uint64_t before = link.quietWaitSpentUs();
    ASSERT_EQ(readTwoRegisters(buffer), rcOk);
    // The answer has just ended: the whole quiet time of 19200 baud is still due.
    EXPECT_GE(link.quietWaitSpentUs() - before, uint64_t{quietTimeMs(19200)} * 1000 - 1000);
}

// Bytes on the line count as activity whenever the engine finds them: a byte left waiting
// through a long pause, or one arriving while the engine waits, starts the quiet time again and
// is dropped, so the request and its answer stay clean. At 1200 baud the quiet time is 30 ms,
// long enough for the byte to land inside the wait however slowly this test runs.
TEST_F(RtuTransactionTest, StrayBytesRestartTheQuietTime) {
    reopenAt(1200);
    const uint64_t quietUs = uint64_t{quietTimeMs(1200)} * 1000;
    ASSERT_EQ(quietUs, 30000u);
    uint8_t buffer[255];
    const uint8_t noise = 0xA5;
    for (const bool duringWait : {false, true}) {
        SCOPED_TRACE(duringWait ? "byte during the wait" : "byte waiting after a pause");
        ASSERT_EQ(readTwoRegisters(buffer), rcOk);
        std::thread stray;
        if (duringWait) {
            // A third of the way into the quiet time that follows the answer.
            stray = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(quietUs / 3));
                (void)!write(slave.pty()->master(), &noise, 1);
            });
        } else {
            (void)!write(slave.pty()->master(), &noise, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(2 * quietUs));
        }
        const size_t requestsBefore = slave.requestCount();
        const uint64_t before = link.quietWaitSpentUs();
        EXPECT_EQ(readTwoRegisters(buffer), rcOk);
        if (stray.joinable()) stray.join();
        const uint64_t spentUs = link.quietWaitSpentUs() - before;
        // A full quiet time after the stray byte: after a pause, where the clock alone would
        // have let the request go at once; during the wait, on top of the third already spent.
        EXPECT_GE(spentUs, duringWait ? quietUs + quietUs / 6 : quietUs - 1000);
        EXPECT_EQ(slave.requestCount(), requestsBefore + 1);
        EXPECT_EQ(Bytes(buffer, buffer + 4), registerBytes(0, 2));
    }
}

// A device that answers after its time-out: the late answer of a read given up on carries the
// address, function and length that the answer to the next read of another block carries, and
// nothing on an RTU line tells them apart. It must be let go, and the next read must get its
// own registers.
TEST_F(RtuTransactionTest, ALateAnswerIsNotTakenForTheNextRequest) {
    link.setTimes(test::testTimes);
    const int lateMs = static_cast<int>(test::testTimes.rtuAnswerMs) * 13 / 10;
    slave.push({Reply::silence()});
    slave.push({Reply::silence()});
    slave.push({Reply::frame({0x04, 0x04, 0x00, 0x00, 0x00, 0x01}).after(lateMs)});
    uint8_t buffer[255] = {};
    EXPECT_EQ(readTwoRegisters(buffer), rcTimeout);
    // At once, while the device is still working on the last try of the read given up on.
    EXPECT_EQ(link.readInputRegisters(1, 4, 100, buffer, 2, 4), rcOk);
    EXPECT_EQ(Bytes(buffer, buffer + 4), registerBytes(100, 2));
    const auto sent = slave.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent.back().pdu, (Bytes{0x04, 0x00, 0x64, 0x00, 0x02}));
}

// Close while the next transaction lets the late answer go: it ends at once, and nothing more
// is sent.
TEST_F(RtuTransactionTest, CloseEndsTheWaitForALateAnswerAtOnce) {
    using namespace std::chrono;
    link.setTimes(test::testTimes);
    const int lateMs = static_cast<int>(test::testTimes.rtuAnswerMs) * 13 / 10;
    slave.push({Reply::silence()});
    slave.push({Reply::silence()});
    slave.push({Reply::frame({0x04, 0x04, 0x00, 0x00, 0x00, 0x01}).after(lateMs)});
    uint8_t buffer[255] = {};
    ASSERT_EQ(readTwoRegisters(buffer), rcTimeout);
    const auto start = steady_clock::now();
    ResultCode result = rcOk;
    std::thread next([&] { result = link.readInputRegisters(1, 4, 100, buffer, 2, 4); });
    link.cancel();
    next.join();
    EXPECT_EQ(result, rcCancelled);
    EXPECT_LT(steady_clock::now() - start, milliseconds(test::testTimes.rtuAnswerMs / 2));
    EXPECT_EQ(slave.requestCount(), 3u);
}

TEST_F(RtuTransactionTest, LineThatNeverFallsQuietEndsInATimeOut) {
    link.setTimes(test::testTimes);
    // Noise on the line every 200 us, far below the 2 ms of silence a frame needs; the device
    // itself says nothing.
    slave.setHandler(silent);
    std::atomic<bool> noisy{true};
    std::thread noise([&] {
        const uint8_t byte = 0x55;
        while (noisy) {
            (void)!write(slave.pty()->master(), &byte, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    uint8_t buffer[255];
    EXPECT_EQ(readTwoRegisters(buffer), rcTimeout);
    noisy = false;
    noise.join();
}

TEST_F(RtuTransactionTest, CloseWaitsForTheRunningTransaction) {
    link.setTimes(test::testTimes);
    slave.setHandler(silent);
    ResultCode result = rcOk;
    std::thread download([&] {
        uint8_t buffer[255];
        result = readTwoRegisters(buffer);
    });
    ASSERT_TRUE(slave.waitForRequests(1, 2000));
    link.close();
    // The close had to wait: all three attempts went out on the port the transaction started
    // on. Had the port been pulled away after the first, no further request would arrive.
    EXPECT_TRUE(slave.waitForRequests(3, 2000));
    download.join();
    EXPECT_EQ(result, rcTimeout);
}

// write() returns when the request is queued, not when it has left: on a slow line it takes a
// long while on the wire, and the device can only answer after it. The 375 ms of the response
// time-out count from the moment the request's last byte has left (the frame's wire time from
// the baud rate and its length): a device answering 320 ms after that gets its answer taken,
// though it comes well over 375 ms after the write; one answering 650 ms after it still times
// out. On the pseudo-terminal the request arrives at once, so the slave waits out the wire
// time itself. Only lower bounds of time are checked.
TEST_F(RtuTransactionTest, ResponseTimeOutStartsWhenTheRequestHasLeftTheLine) {
    using namespace std::chrono;
    const struct {
        uint32_t baud;
        uint16_t dataBytes; // of a Write File Record: the frame is 12 bytes more
    } cases[] = {{1200, 16}, {4800, 128}, {9600, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        reopenAt(c.baud);
        const std::vector<uint8_t> data(c.dataBytes, 0x3C);
        const RequestFrame request = buildWriteFileRecord(
            1, 21, 6, 4, 0, data.data(), static_cast<uint16_t>(c.dataBytes / 2), c.dataBytes);
        ASSERT_GT(request.length, 0);
        const size_t frameBytes = static_cast<size_t>(request.length) + 2;
        const int leaveMs = wireMs(c.baud, frameBytes);
        // Long enough that counted from the write, 320 ms after it would be too late.
        ASSERT_GE(leaveMs, 100);
        const Bytes echo(request.bytes.begin() + 1, request.bytes.begin() + request.length);
        for (const bool inTime : {true, false}) {
            SCOPED_TRACE(inTime ? "answer 320 ms after the request has left"
                                : "answer 650 ms after the request has left");
            const int answerMs = leaveMs + (inTime ? 320 : 650);
            slave.push({Reply::frame(echo).after(answerMs)});
            const auto sent = steady_clock::now();
            line().sendFrame(request.bytes.data(), request.length);
            const ResultCode result =
                line().receiveResponse(nullptr, request.expectedLength, 1, 21, nullptr);
            const auto tookUs = duration_cast<microseconds>(steady_clock::now() - sent).count();
            if (inTime) {
                EXPECT_EQ(result, rcOk);
                EXPECT_GE(tookUs, int64_t{answerMs} * 1000);
                EXPECT_GT(tookUs, 375000);
            } else {
                EXPECT_EQ(result, rcTimeout);
                EXPECT_GE(tookUs, wireUs(c.baud, frameBytes) + 375000);
                // The late answer comes all the same; the next request must not take it.
                ASSERT_TRUE(slave.waitScriptDone(3000));
                dropArrived(frameBytes);
            }
        }
    }
    EXPECT_EQ(slave.requestCount(), 6u);
}

// A frame sent while the one before is still leaving the line waits for it: the line counts as
// active until that frame's last byte has left, and the quiet time follows from there. The
// frame before takes longer than the 375 ms after which a line that never falls quiet is given
// up on; that limit counts only from when it has left.
TEST_F(RtuTransactionTest, FrameSentWhileTheOneBeforeIsLeavingWaitsForIt) {
    using namespace std::chrono;
    slave.setHandler(silent);
    reopenAt(1200);
    const std::vector<uint8_t> data(40, 0x11);
    const RequestFrame first = buildWriteFileRecord(1, 21, 6, 4, 0, data.data(), 20, 40);
    const RequestFrame second = buildReadInputRegisters(1, 4, 0, 2, 4);
    const int leaveMs = wireMs(1200, static_cast<size_t>(first.length) + 2);
    ASSERT_GT(leaveMs, static_cast<int>(quietWaitLimitMs));

    const auto start = steady_clock::now();
    line().sendFrame(first.bytes.data(), first.length);
    line().sendFrame(second.bytes.data(), second.length);
    const auto tookUs = duration_cast<microseconds>(steady_clock::now() - start).count();
    EXPECT_GE(tookUs, wireUs(1200, static_cast<size_t>(first.length) + 2) +
                          int64_t{quietTimeMs(1200)} * 1000);

    ASSERT_TRUE(slave.waitForRequests(2, 2000));
    EXPECT_EQ(slave.requests()[1].wire, (Bytes{0x01, 0x04, 0x00, 0x00, 0x00, 0x02, 0x71, 0xCB}));
}

// A USB adapter pulled out: the port hangs up and its reads fail with EIO. The transaction ends
// with a time-out once its one wait has run its course, is not tried again, and the link reports
// the connection lost.
TEST_F(RtuTransactionTest, AnUnpluggedPortIsALostConnectionAfterOneTry) {
    using namespace std::chrono;
    struct SendCount final : TrafficSink {
        void record(const TrafficEvent& event) override {
            if (event.direction == TrafficEvent::Direction::request) ++sends;
        }
        int sends = 0;
    } sent;
    link.setTimes(test::testTimes);
    uint8_t buffer[255];
    ASSERT_EQ(readTwoRegisters(buffer), rcOk);
    slave.stop();
    slave.pty()->unplug();

    link.setTrafficSink(&sent);
    const auto start = steady_clock::now();
    EXPECT_EQ(readTwoRegisters(buffer), rcTimeout);
    EXPECT_GE(steady_clock::now() - start, milliseconds(test::testTimes.rtuAnswerMs));
    link.setTrafficSink(nullptr);
    EXPECT_EQ(sent.sends, 1);
    EXPECT_TRUE(link.connectionLost());
    EXPECT_TRUE(link.connectionOpen()); // the window closes it
}
