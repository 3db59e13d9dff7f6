// How the link takes RTU answers, over a scripted stream: what each kind of answer comes to,
// how often the request goes out, what reaches the caller's buffer, and that the next request
// finds a clean line. The serial line itself and its timing are tested at a pseudo-terminal
// (rtu_transactions_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "comm/function_codes.h"
#include "comm/link.h"
#include "comm/result_codes.h"
#include "support/scripted_stream.h"

using namespace tarvolin;
using test::Bytes;
using test::ScriptedStream;
using Arrival = ScriptedStream::Arrival;

namespace {

// Register n holds n, as okReply() answers.
Bytes registerBytes(uint16_t start, int count) {
    Bytes b;
    for (int i = 0; i < count; ++i) {
        b.push_back(static_cast<uint8_t>((start + i) >> 8));
        b.push_back(static_cast<uint8_t>(start + i));
    }
    return b;
}

// The data of okReply()'s answer to a read of 100 registers of a file record: sub-response
// length, reference type, record byte k = k.
Bytes hundredRecordRegisters() {
    Bytes b{201, 6};
    for (int k = 0; k < 200; ++k) b.push_back(static_cast<uint8_t>(k));
    return b;
}

Bytes padded(Bytes pdu, size_t length, uint8_t fill) {
    pdu.resize(length, fill);
    return pdu;
}

// The transactions the cases ask with.
enum class Ask { twoRegisters, registers125, fileRecord100, writeOneRegister };

ResultCode ask(ModbusLink& link, Ask what, uint8_t* buffer, uint16_t* count) {
    switch (what) {
    case Ask::twoRegisters:
        return link.readInputRegisters(1, fcReadInputRegisters, 0, buffer, 2, 4, count);
    case Ask::registers125:
        return link.readInputRegisters(1, fcReadInputRegisters, 0, buffer, 125, 250, count);
    case Ask::fileRecord100:
        return link.readFileRecord(1, fcReadFileRecord, 6, 2, 0, buffer, 100, count);
    case Ask::writeOneRegister: {
        const uint8_t reg[] = {0x00, 0x01};
        return link.writeRegisters(1, fcWriteMultipleRegisters, 0, reg, 1, 2);
    }
    }
    return rcOk;
}

struct AnswerCase {
    const char* name;
    Ask ask;
    std::vector<ScriptedStream::Answer> script; // answers to the first requests; then okReply()
    ResultCode result;
    size_t requests;
    // Deadlines the line waited out: 0 where the answer is judged on what came, without
    // waiting for bytes that will never come.
    int deadlines;
    // On result 0, what a read hands the caller; its size is the byte count.
    Bytes data = {};
    // Already on the line when the request goes out.
    Bytes waiting = {};
};

class RtuAnswers : public testing::Test {
protected:
    void SetUp() override {
        auto stream = std::make_unique<ScriptedStream>();
        device = stream.get();
        link.rtuOpen(std::move(stream));
        ASSERT_TRUE(link.connectionOpen());
    }

    ModbusLink link;
    ScriptedStream* device = nullptr; // owned by the link, until it closes
};

TEST_F(RtuAnswers, EachAnswerComesToItsResult) {
    const Bytes twoRegisters{0x04, 0x04, 0x00, 0x00, 0x00, 0x01};
    const Arrival good = Arrival::frame(twoRegisters);
    const Bytes otherRegisters{0x04, 0x04, 0x12, 0x34, 0x56, 0x78};
    Bytes strayThenAnswer{0x55};
    const Bytes answerWire = test::rtuFrame(1, twoRegisters);
    strayThenAnswer.insert(strayThenAnswer.end(), answerWire.begin(), answerWire.end());

    const AnswerCase cases[] = {
        {"a whole answer", Ask::twoRegisters, {}, rcOk, 1, 0, {0, 0, 0, 1}},
        {"one byte a read", Ask::twoRegisters, {ScriptedStream::oneByteEach(answerWire)}, rcOk,
         1, 0, {0, 0, 0, 1}},
        {"noise waiting before the request", Ask::twoRegisters, {}, rcOk, 1, 0, {0, 0, 0, 1},
         Bytes(40, 0xFF)},
        {"bad CRC, then a good answer", Ask::twoRegisters, {{good.withBadCrc()}}, rcOk, 2, 0,
         {0, 0, 0, 1}},
        {"three bad CRCs",
         Ask::twoRegisters,
         {{good.withBadCrc()}, {good.withBadCrc()}, {good.withBadCrc()}},
         rcCrcError,
         3,
         0},
        {"silence", Ask::twoRegisters, {{}, {}, {}}, rcTimeout, 3, 3},
        {"busy", Ask::twoRegisters, {{Arrival::frame({0x84, 0x06})}}, rcBusy, 1, 0},
        {"exception", Ask::twoRegisters, {{Arrival::frame({0x84, 0x02})}}, rcException, 1, 0},
        {"wrong function", Ask::twoRegisters, {{Arrival::frame({0x03, 0x04, 0, 0, 0, 1})}},
         rcWrongResponse, 1, 0},
        {"another unit's answer, then ours after a quiet line",
         Ask::twoRegisters,
         {{Arrival::frame(otherRegisters, 9), Arrival::quiet(), Arrival::frame(otherRegisters)}},
         rcOk,
         1,
         0,
         {0x12, 0x34, 0x56, 0x78}},
        // A stray byte in the same read as the answer takes the answer down with it.
        {"stray byte before the answer", Ask::twoRegisters, {{Arrival::raw(strayThenAnswer)}},
         rcOk, 2, 1, {0, 0, 0, 1}},
        // A short answer is an error, never zeros: a well-formed answer with fewer (or more)
        // registers than asked is a wrong response the moment its byte count is read.
        {"one register of two", Ask::twoRegisters, {{Arrival::frame({0x04, 0x02, 0x00, 0x00})}},
         rcWrongResponse, 1, 0},
        {"no register", Ask::twoRegisters, {{Arrival::frame({0x04, 0x00})}}, rcWrongResponse, 1,
         0},
        {"three registers of two",
         Ask::twoRegisters,
         {{Arrival::frame({0x04, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02})}},
         rcWrongResponse,
         1,
         0},
        {"125 registers", Ask::registers125, {}, rcOk, 1, 0, registerBytes(0, 125)},
        {"124 of 125 registers", Ask::registers125,
         {{Arrival::frame(padded({0x04, 248}, 2 + 248, 0x5A))}}, rcWrongResponse, 1, 0},
        // One announcing 254 bytes would not fit the buffer of 125 registers.
        {"byte count beyond the buffer", Ask::registers125,
         {{Arrival::frame(padded({0x04, 254}, 2 + 254, 0x77))}}, rcWrongResponse, 1, 0},
        {"a file record of 100 registers", Ask::fileRecord100, {}, rcOk, 1, 0,
         hundredRecordRegisters()},
        {"an empty file record answer", Ask::fileRecord100, {{Arrival::frame({0x14, 0x00})}},
         rcOk, 1, 0, {}},
        {"a record with no bytes", Ask::fileRecord100,
         {{Arrival::frame({0x14, 0x02, 0x01, 0x06})}}, rcOk, 1, 0, {0x01, 0x06}},
        {"sub-response length off", Ask::fileRecord100,
         {{Arrival::frame({0x14, 0x04, 0x02, 0x06, 0xAA, 0xBB})}}, rcWrongResponse, 1, 0},
        {"record byte count 1", Ask::fileRecord100, {{Arrival::frame({0x14, 0x01, 0x00})}},
         rcWrongResponse, 1, 0},
        {"202 record bytes of 200 asked", Ask::fileRecord100,
         {{Arrival::frame(padded({0x14, 204, 203, 0x06}, 2 + 204, 'b'))}}, rcWrongResponse, 1,
         0},
        // Its content is not compared.
        {"a write's echo of other values", Ask::writeOneRegister,
         {{Arrival::frame({0x10, 0x12, 0x34, 0x00, 0x01})}}, rcOk, 1, 0},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const ScriptedStream::Answer& a : c.script) device->push(a);
        if (!c.waiting.empty()) device->arrive(Arrival::raw(c.waiting));
        const size_t requestsBefore = device->requests().size();
        const int deadlinesBefore = device->deadlinesWaitedOut();
        uint8_t buffer[255 + 8];
        std::fill(std::begin(buffer), std::end(buffer), 0xEE);
        uint16_t count = 0xBEEF;

        EXPECT_EQ(ask(link, c.ask, buffer, &count), c.result);
        EXPECT_EQ(device->requests().size() - requestsBefore, c.requests);
        EXPECT_EQ(device->deadlinesWaitedOut() - deadlinesBefore, c.deadlines);
        // Buffers and byte counts are written only on result 0, and never beyond the data.
        const size_t stored = c.result == rcOk ? c.data.size() : 0;
        EXPECT_EQ(Bytes(buffer, buffer + stored), c.data);
        EXPECT_TRUE(std::all_of(buffer + stored, std::end(buffer),
                                [](uint8_t b) { return b == 0xEE; }));
        if (c.ask != Ask::writeOneRegister) {
            EXPECT_EQ(count, c.result == rcOk ? c.data.size() : 0xBEEF);
        }

        // Whatever the answer left on the line is gone before the next request: that one goes
        // out once and gets its own answer.
        const size_t requestsThen = device->requests().size();
        EXPECT_EQ(ask(link, Ask::twoRegisters, buffer, &count), rcOk);
        EXPECT_EQ(Bytes(buffer, buffer + 4), registerBytes(0, 2));
        EXPECT_EQ(device->requests().size(), requestsThen + 1);
    }
    EXPECT_FALSE(link.connectionLost());
}

TEST_F(RtuAnswers, OversizedWritesAreNotSent) {
    const std::vector<uint8_t> data(250, 0x5A);
    EXPECT_EQ(link.writeRegisters(1, fcWriteMultipleRegisters, 0, data.data(), 124, 248),
              rcWrongResponse);
    EXPECT_EQ(link.writeFileRecord(1, fcWriteFileRecord, 6, 1, 0, data.data(), 123, 246),
              rcWrongResponse);
    EXPECT_TRUE(device->requests().empty());
    // The largest allowed write goes out whole, in one write.
    EXPECT_EQ(link.writeFileRecord(1, fcWriteFileRecord, 6, 1, 0, data.data(), 122, 244), rcOk);
    const std::vector<test::Request> sent = device->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].wire.size(), 10u + 244 + 2);
    EXPECT_TRUE(sent[0].crcOk);
}

// A stream whose far end closes ends the transaction at once with -8, without another try, and
// the link reports the connection lost.
TEST_F(RtuAnswers, AStreamThatEndsIsALostConnection) {
    device->push({Arrival::end()});
    uint8_t buffer[255];
    EXPECT_EQ(ask(link, Ask::twoRegisters, buffer, nullptr), rcSocketError);
    EXPECT_EQ(device->requests().size(), 1u);
    EXPECT_TRUE(link.connectionLost());
    EXPECT_TRUE(link.connectionOpen()); // the window decides what to do with it
}

} // namespace
