// Response classification without a port: the RTU receiver fed byte by byte, and the MBAP
// classifier given the bytes received so far.
#include <gtest/gtest.h>

#include <vector>

#include "comm/mbap.h"
#include "comm/result_codes.h"
#include "comm/rtu_receiver.h"
#include "support/scripted_slave.h"

using namespace tarvolin;
using tarvolin::test::Bytes;
using tarvolin::test::mbapFrame;
using tarvolin::test::rtuFrame;

namespace {

struct Fed {
    RtuReceiver::Step step = RtuReceiver::Step::needMore;
    int result = 0;
    size_t consumed = 0;
    Bytes stored;
    int byteCount = -1;
};

// Feeds the stream until the receiver decides; a foreign byte ends the run too.
Fed feedAll(const Bytes& stream, int expectedLength, uint8_t function, size_t capacity = 255) {
    std::vector<uint8_t> buffer(capacity + 8, 0xEE);
    RtuReceiver rx(expectedLength, 0x11, function, buffer.data(), capacity);
    Fed fed;
    for (uint8_t byte : stream) {
        ++fed.consumed;
        fed.step = rx.feed(byte);
        if (fed.step != RtuReceiver::Step::needMore) break;
    }
    fed.result = rx.result();
    fed.stored.assign(buffer.begin(), buffer.begin() + static_cast<long>(rx.stored()));
    if (rx.byteCountSeen()) fed.byteCount = rx.byteCount();
    for (size_t i = rx.stored(); i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << "written beyond the stored bytes at " << i;
    return fed;
}

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(RtuReceiver, CaseTable) {
    using Step = RtuReceiver::Step;
    const Bytes regs = rtuFrame(0x11, {0x04, 0x04, 0x00, 0x0A, 0x01, 0x02});
    Bytes badCrc = regs;
    badCrc.back() ^= 0x01;
    const Bytes record = rtuFrame(0x11, {0x14, 0x04, 0x03, 0x06, 0xAA, 0xBB});
    struct Case {
        const char* name;
        Bytes stream;
        int expectedLength;
        uint8_t function;
        size_t capacity;
        Step step;
        int result;
        size_t consumed;
        Bytes stored;
        int byteCount;
    };
    const Case cases[] = {
        {"fixed length, good", regs, 9, 4, 255, Step::done, rcOk, 9, {0x00, 0x0A, 0x01, 0x02}, -1},
        {"surplus bytes stay on the line",
         join(regs, {0x11, 0x04}),
         9,
         4,
         255,
         Step::done,
         rcOk,
         9,
         {0x00, 0x0A, 0x01, 0x02},
         -1},
        {"bad CRC", badCrc, 9, 4, 255, Step::done, rcCrcError, 9, {0x00, 0x0A, 0x01, 0x02}, -1},
        {"longer than expected", regs, 7, 4, 255, Step::done, rcCrcError, 7, {0x00, 0x0A}, -1},
        {"wrong function at index 1",
         rtuFrame(0x11, {0x03, 0x02, 0x00, 0x00}),
         9,
         4,
         255,
         Step::done,
         rcWrongResponse,
         2,
         {},
         -1},
        {"exception 6 without its CRC",
         rtuFrame(0x11, {0x84, 0x06}),
         9,
         4,
         255,
         Step::done,
         rcBusy,
         3,
         {},
         -1},
        {"exception 2",
         rtuFrame(0x11, {0x84, 0x02}),
         9,
         4,
         255,
         Step::done,
         rcException,
         3,
         {},
         -1},
        {"foreign address",
         rtuFrame(0x12, {0x04, 0x02, 0x00, 0x01}),
         7,
         4,
         255,
         Step::foreignByte,
         rcOk,
         1,
         {},
         -1},
        {"truncated",
         Bytes(regs.begin(), regs.end() - 1),
         9,
         4,
         255,
         Step::needMore,
         rcOk,
         8,
         {0x00, 0x0A, 0x01, 0x02},
         -1},
        {"variable length",
         record,
         variableLength,
         20,
         255,
         Step::done,
         rcOk,
         9,
         {0x03, 0x06, 0xAA, 0xBB},
         4},
        {"variable, byte count 0",
         rtuFrame(0x11, {0x14, 0x00}),
         variableLength,
         20,
         255,
         Step::done,
         rcOk,
         5,
         {},
         0},
        {"variable, count beyond the buffer",
         record,
         variableLength,
         20,
         3,
         Step::done,
         rcWrongResponse,
         3,
         {},
         4},
    };
    for (const Case& c : cases) {
        const Fed fed = feedAll(c.stream, c.expectedLength, c.function, c.capacity);
        EXPECT_EQ(fed.step, c.step) << c.name;
        if (c.step == Step::done) {
            EXPECT_EQ(fed.result, c.result) << c.name;
        }
        EXPECT_EQ(fed.consumed, c.consumed) << c.name;
        EXPECT_EQ(fed.stored, c.stored) << c.name;
        EXPECT_EQ(fed.byteCount, c.byteCount) << c.name;
    }
}

TEST(RtuReceiver, HuntsOnAfterAForeignByte) {
    // The module drops the rest of a foreign frame; the receiver itself keeps hunting.
    const Bytes good = rtuFrame(0x11, {0x04, 0x02, 0x00, 0x05});
    RtuReceiver rx(7, 0x11, 4, nullptr, 0);
    EXPECT_EQ(rx.feed(0x42), RtuReceiver::Step::foreignByte);
    RtuReceiver::Step step = RtuReceiver::Step::needMore;
    for (uint8_t byte : good) step = rx.feed(byte);
    EXPECT_EQ(step, RtuReceiver::Step::done);
    EXPECT_EQ(rx.result(), rcOk);
}

TEST(MbapResponse, CaseTable) {
    using Kind = MbapVerdict::Kind;
    const Bytes good = mbapFrame(7, 1, {0x04, 0x04, 0xDE, 0xAD, 0xBE, 0xEF});
    auto withLength = [](uint16_t length) {
        Bytes b = mbapFrame(7, 1, {0x04, 0x02, 0x00, 0x00});
        b[4] = static_cast<uint8_t>(length >> 8);
        b[5] = static_cast<uint8_t>(length);
        return b;
    };
    Bytes largest = mbapFrame(7, 1, Bytes(255, 0x33));
    largest[7] = 0x04;
    Bytes protocol1 = good;
    protocol1[3] = 1;
    struct Case {
        const char* name;
        Bytes bytes;
        Kind kind;
        int result;
        size_t dataLength;
    };
    const Case cases[] = {
        {"complete", good, Kind::done, rcOk, 4},
        {"header not yet in", Bytes(good.begin(), good.begin() + 7), Kind::needMore, 0, 0},
        {"body not yet in", Bytes(good.begin(), good.end() - 1), Kind::needMore, 0, 0},
        {"late answer", mbapFrame(6, 1, {0x04, 0x02, 0x00, 0x00}), Kind::stale, 0, 0},
        {"protocol id 1", protocol1, Kind::done, rcWrongResponse, 0},
        {"other unit, decided on 8 bytes", Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x07, 0x02, 0x04},
         Kind::done, rcWrongResponse, 0},
        {"other function", mbapFrame(7, 1, {0x03, 0x02, 0x00, 0x00}), Kind::done, rcWrongResponse,
         0},
        {"exception 6", mbapFrame(7, 1, {0x84, 0x06}), Kind::done, rcBusy, 0},
        {"exception 2", mbapFrame(7, 1, {0x84, 0x02}), Kind::done, rcException, 0},
        {"length 0", withLength(0), Kind::done, rcWrongResponse, 0},
        {"length 2", withLength(2), Kind::done, rcWrongResponse, 0},
        {"length 257", withLength(257), Kind::done, rcWrongResponse, 0},
        {"length 65535", withLength(65535), Kind::done, rcWrongResponse, 0},
        {"largest frame", largest, Kind::done, rcOk, 253},
    };
    for (const Case& c : cases) {
        const MbapVerdict v = classifyMbapResponse(c.bytes.data(), c.bytes.size(), 7, 1, 4);
        EXPECT_EQ(v.kind, c.kind) << c.name;
        if (c.kind != Kind::done) continue;
        EXPECT_EQ(v.result, c.result) << c.name;
        if (c.result != rcOk) continue;
        EXPECT_EQ(v.dataOffset, 9u) << c.name;
        EXPECT_EQ(v.dataLength, c.dataLength) << c.name;
        EXPECT_LE(v.dataOffset + v.dataLength, c.bytes.size()) << c.name;
    }
}
