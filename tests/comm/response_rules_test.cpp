// Response classification without a port: the RTU receiver fed byte by byte, the MBAP
// classifier given the bytes received so far, and the length rules of a positive answer.
#include <gtest/gtest.h>

#include <vector>

#include "comm/answer_check.h"
#include "comm/mbap.h"
#include "comm/requests.h"
#include "comm/result_codes.h"
#include "comm/rtu_receiver.h"
#include "support/scripted_slave.h"

using namespace tarvolin;
using tarvolin::test::Bytes;
using tarvolin::test::mbapFrame;
using tarvolin::test::rtuFrame;

namespace {

// What one run of feedAll() came to. The defaults stand for a run in which no byte was fed, and
// byteCount stays -1 unless the receiver read a byte-count field, so -1 is told apart from a real
// count of 0.
struct Fed {
    RtuReceiver::Step step = RtuReceiver::Step::needMore;
    ResultCode result = rcOk;
    size_t consumed = 0;
    Bytes stored;
    int byteCount = -1;
};

// Feeds the stream until the receiver decides; a foreign byte ends the run too.
Fed feedAll(const Bytes& stream, int expectedLength, uint8_t function, size_t capacity = 255) {
    // The receiver is told only of capacity bytes; the eight after them are a guard zone that
    // makes a small overrun show up as a changed 0xEE instead of corrupting the heap.
    std::vector<uint8_t> buffer(capacity + 8, 0xEE);
    RtuReceiver rx(expectedLength, 0x11, function, buffer.data(), capacity);
    Fed fed;
    for (uint8_t byte : stream) {
        // Counted before the byte is fed, so the byte that brings the decision is included: an
        // exception decided at its code gives 3, not 2.
        ++fed.consumed;
        fed.step = rx.feed(byte);
        if (fed.step != RtuReceiver::Step::needMore) break;
    }
    fed.result = rx.result();
    fed.stored.assign(buffer.begin(), buffer.begin() + static_cast<long>(rx.stored()));
    if (rx.byteCountSeen()) fed.byteCount = rx.byteCount();
    // The check starts at stored(), not at capacity, so it also catches bytes put into the buffer
    // but not counted. For the nine-byte register answer, four data bytes are stored and buffer[4]
    // must still be 0xEE: the CRC may not be copied there either.
    for (size_t i = rx.stored(); i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << "written beyond the stored bytes at " << i;
    return fed;
}

// The first argument is taken by value, so the caller's frame is left as it was and can be used
// again in other rows.
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(RtuReceiver, CaseTable) {
    using Step = RtuReceiver::Step;
    // Nine bytes on the wire: address, function, byte count 4, four data bytes, two CRC bytes. The
    // rows that use it depend on this length.
    const Bytes regs = rtuFrame(0x11, {0x04, 0x04, 0x00, 0x0A, 0x01, 0x02});
    Bytes badCrc = regs;
    // Flipping one bit guarantees a mismatch whatever the CRC is, while the data bytes stay good.
    badCrc.back() ^= 0x01;
    const Bytes record = rtuFrame(0x11, {0x14, 0x04, 0x03, 0x06, 0xAA, 0xBB});
    struct Case {
        const char* name;
        Bytes stream;
        // Length of the whole frame with address and CRC, or variableLength, where the receiver
        // works it out from the byte count: 3 + 4 + 2 = 9 for the record answer.
        int expectedLength;
        uint8_t function;
        size_t capacity;
        Step step;
        ResultCode result;
        // Shows how early the decision falls. Bytes after it are not fed, which is how a row
        // proves that nothing more was waited for.
        size_t consumed;
        Bytes stored;
        int byteCount;
    };
    // Order matters in these rows. Function and exception code are judged before any CRC, so those
    // runs end after 2 and 3 bytes. With 7 expected, the nine-byte answer has its last two data
    // bytes 01 02 taken for the CRC, hence a CRC error with only 00 0A stored. A CRC error leaves
    // the data in the buffer, so stored bytes mean nothing without the result. With capacity 3, a
    // count of 4 is refused at the count itself, before a byte is stored.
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
        // The result has a meaning only once the receiver is done; the rcOk in the rows that end
        // in needMore or foreignByte is not compared.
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
    // Without a buffer the two data bytes are not kept, yet the frame must still be counted to its
    // 7 bytes and pass its CRC.
    RtuReceiver rx(7, 0x11, 4, nullptr, 0);
    EXPECT_EQ(rx.feed(0x42), RtuReceiver::Step::foreignByte);
    RtuReceiver::Step step = RtuReceiver::Step::needMore;
    // Only the last step is kept. Reaching done with a good CRC shows that 0x42 was counted
    // neither in the frame's length nor in its CRC.
    for (uint8_t byte : good) step = rx.feed(byte);
    EXPECT_EQ(step, RtuReceiver::Step::done);
    EXPECT_EQ(rx.result(), rcOk);
}

TEST(MbapResponse, CaseTable) {
    using Kind = MbapVerdict::Kind;
    const Bytes good = mbapFrame(7, 1, {0x04, 0x04, 0xDE, 0xAD, 0xBE, 0xEF});
    // Overwrites only the length field, bytes 4 and 5 with the high byte first: 257 becomes 01 01.
    // The frame keeps its 11 bytes, so a length of 65535 must be refused from the field itself
    // rather than waited for.
    auto withLength = [](uint16_t length) {
        Bytes b = mbapFrame(7, 1, {0x04, 0x02, 0x00, 0x00});
        b[4] = static_cast<uint8_t>(length >> 8);
        b[5] = static_cast<uint8_t>(length);
        return b;
    };
    // Upper bound of the length field: unit plus 255 bytes is 256, one below the refused 257. Of
    // the 262 bytes in all, 253 follow offset 9. The byte at the byte-count position stays 0x33,
    // that is 51, and the frame still passes: the classifier takes the data length from the header
    // and leaves the byte count to checkAnswer().
    Bytes largest = mbapFrame(7, 1, Bytes(255, 0x33));
    largest[7] = 0x04;
    Bytes protocol1 = good;
    protocol1[3] = 1;
    struct Case {
        const char* name;
        Bytes bytes;
        Kind kind;
        ResultCode result;
        size_t dataLength;
    };
    // Seven bytes are not enough to judge and eight are: the other unit's frame announces 13 bytes
    // in all but is refused with 8 in. An earlier transaction identifier gives stale, not an
    // error, so the real answer can still follow. The exception frames have length 3, the shortest
    // accepted here; length 2 is refused.
    const Case cases[] = {
        {"complete", good, Kind::done, rcOk, 4},
        {"header not yet in", Bytes(good.begin(), good.begin() + 7), Kind::needMore, rcOk, 0},
        {"body not yet in", Bytes(good.begin(), good.end() - 1), Kind::needMore, rcOk, 0},
        {"late answer", mbapFrame(6, 1, {0x04, 0x02, 0x00, 0x00}), Kind::stale, rcOk, 0},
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
        // For needMore and stale there is no result to judge, and offset and length count only
        // with rcOk.
        if (c.kind != Kind::done) continue;
        EXPECT_EQ(v.result, c.result) << c.name;
        if (c.result != rcOk) continue;
        // Six header bytes, then unit, function code and byte count: the data begins at index 9.
        EXPECT_EQ(v.dataOffset, 9u) << c.name;
        EXPECT_EQ(v.dataLength, c.dataLength) << c.name;
        // A caller copies by these two numbers, so together they must stay within the bytes
        // received.
        EXPECT_LE(v.dataOffset + v.dataLength, c.bytes.size()) << c.name;
    }
}

// The receiver told the byte count a positive answer must carry decides at that byte: a short
// but well-formed answer is a wrong response at once, not a time-out. Exceptions, and a
// receiver told nothing, are as before.
TEST(RtuReceiver, ByteCountOtherThanAskedEndsAtThatByte) {
    struct Case {
        const char* name;
        Bytes stream;
        int expectedLength;
        uint8_t function;
        // The byte count a positive answer must carry, or -1 for no check, in which case only the
        // expected length ends a short answer.
        int expectedByteCount;
        RtuReceiver::Step step;
        ResultCode result;
        size_t consumed;
        // The third byte of the frame whatever the function, or -1 if none was taken as such. In a
        // write echo it is the high byte of the start address, 0x00 of 0x0046, not a count.
        int byteCountField;
        // Bytes after the third one, less the last two of the expected length, counted even
        // without a buffer. In the unchecked short answer 9 bytes are expected and 7 come, so its
        // two CRC bytes are counted as data: 4, not 2.
        size_t dataBytes;
    };
    using Step = RtuReceiver::Step;
    // 125 registers are 250 data bytes, which with address, function, count and CRC make a frame
    // of 255. The variant with 124 is well formed too, so only the expected count can refuse it,
    // at byte 3 of 253.
    Bytes all125{0x04, 250};
    all125.resize(2 + 250, 0x5A);
    Bytes short125{0x04, 248};
    short125.resize(2 + 248, 0x5A);
    const Case cases[] = {
        {"as asked", rtuFrame(0x11, {0x04, 0x04, 0x00, 0x0A, 0x01, 0x02}), 9, 4, 4, Step::done,
         rcOk, 9, 4, 4},
        {"short", rtuFrame(0x11, {0x04, 0x02, 0x00, 0x0A}), 9, 4, 4, Step::done, rcWrongResponse, 3,
         2, 0},
        {"long", rtuFrame(0x11, {0x04, 0x06, 0, 1, 0, 2, 0, 3}), 9, 4, 4, Step::done,
         rcWrongResponse, 3, 6, 0},
        {"no registers", rtuFrame(0x11, {0x04, 0x00}), 9, 4, 4, Step::done, rcWrongResponse, 3, 0,
         0},
        {"125 registers", rtuFrame(0x11, all125), variableLength, 4, 250, Step::done, rcOk, 255,
         250, 250},
        {"124 of 125 registers", rtuFrame(0x11, short125), variableLength, 4, 250, Step::done,
         rcWrongResponse, 3, 248, 0},
        {"exception is not judged by it", rtuFrame(0x11, {0x84, 0x02}), 9, 4, 4, Step::done,
         rcException, 3, -1, 0},
        {"not checked: short waits on", rtuFrame(0x11, {0x04, 0x02, 0x00, 0x0A}), 9, 4, -1,
         Step::needMore, rcOk, 7, 2, 4},
        {"write echo, no buffer", rtuFrame(0x11, {0x10, 0x00, 0x46, 0x00, 0x02}), 8, 16, -1,
         Step::done, rcOk, 8, 0x00, 3},
    };
    for (const Case& c : cases) {
        const bool withBuffer = c.function == 4;
        std::vector<uint8_t> buffer(253 + 8, 0xEE);
        RtuReceiver rx(c.expectedLength, 0x11, c.function, withBuffer ? buffer.data() : nullptr,
                       withBuffer ? 253 : 0, c.expectedByteCount);
        Step step = Step::needMore;
        size_t consumed = 0;
        for (uint8_t byte : c.stream) {
            ++consumed;
            step = rx.feed(byte);
            if (step != Step::needMore) break;
        }
        EXPECT_EQ(step, c.step) << c.name;
        if (c.step == Step::done) {
            EXPECT_EQ(rx.result(), c.result) << c.name;
        }
        EXPECT_EQ(consumed, c.consumed) << c.name;
        EXPECT_EQ(rx.byteCountField(), c.byteCountField) << c.name;
        EXPECT_EQ(rx.dataBytes(), c.dataBytes) << c.name;
        // A refusal at the byte count comes before any data byte, so the caller's buffer is still
        // untouched.
        if (c.result == rcWrongResponse) {
            EXPECT_EQ(rx.stored(), 0u) << c.name;
        }
    }
}

// The length rules of a positive answer, the same on both transports: what was asked, the
// byte-count field, the data bytes that came after it.
TEST(AnswerCheck, CaseTable) {
    using Kind = AnswerAsked::Kind;
    const AnswerAsked twoRegisters{Kind::registers, 4};
    const AnswerAsked hundredWords{Kind::fileRecord, 200};
    const AnswerAsked oneWord{Kind::fileRecord, 2};
    const AnswerAsked writeEcho{Kind::echo, 4};
    const AnswerAsked fileEcho{Kind::echo, 12}; // 4 data bytes: byte count, 7, 4
    const AnswerAsked threeBitBytes{Kind::bits, 3};
    const AnswerAsked coilOn{Kind::exactEcho, 4, {0x00, 0xAC, 0xFF, 0x00}};
    Bytes record101(101, 0x41);
    record101[0] = 100;
    record101[1] = 6;
    Bytes record202(202, 0x42);
    record202[0] = 201;
    record202[1] = 6;
    Bytes record204(204, 0x43);
    record204[0] = 203;
    record204[1] = 6;
    struct Case {
        const char* name;
        AnswerAsked asked;
        int byteCountField;
        Bytes data;
        ResultCode result;
    };
    const Case cases[] = {
        {"registers as asked", twoRegisters, 4, {0, 1, 0, 2}, rcOk},
        {"registers: short, consistent", twoRegisters, 2, {0, 1}, rcWrongResponse},
        {"registers: count 4, two bytes came", twoRegisters, 4, {0, 1}, rcWrongResponse},
        {"registers: count 2, four bytes came", twoRegisters, 2, {0, 1, 0, 2}, rcWrongResponse},
        {"registers: long", twoRegisters, 6, {0, 1, 0, 2, 0, 3}, rcWrongResponse},
        {"registers: none", twoRegisters, 0, {}, rcWrongResponse},
        {"registers: no byte count", twoRegisters, -1, {}, rcWrongResponse},
        {"125 registers", {Kind::registers, 250}, 250, Bytes(250, 0), rcOk},
        {"file: empty answer", hundredWords, 0, {}, rcOk},
        {"file: record with no bytes", hundredWords, 2, {1, 6}, rcOk},
        {"file: 99 bytes", hundredWords, 101, record101, rcOk},
        {"file: all 200 bytes", hundredWords, 202, record202, rcOk},
        {"file: 202 bytes of 200 asked", hundredWords, 204, record204, rcWrongResponse},
        {"file: 4 bytes of 2 asked", oneWord, 6, {5, 6, 1, 2, 3, 4}, rcWrongResponse},
        {"file: 2 bytes of 2 asked", oneWord, 4, {3, 6, 1, 2}, rcOk},
        {"file: count above the bytes", hundredWords, 4, {3, 6, 0xAA}, rcWrongResponse},
        {"file: count below the bytes", hundredWords, 2, {3, 6, 0xAA}, rcWrongResponse},
        {"file: count 0, bytes follow", hundredWords, 0, {1, 6}, rcWrongResponse},
        {"file: count 1", hundredWords, 1, {0}, rcWrongResponse},
        {"file: sub-response too short", hundredWords, 4, {2, 6, 0xAA, 0xBB}, rcWrongResponse},
        {"file: sub-response too long", hundredWords, 4, {4, 6, 0xAA, 0xBB}, rcWrongResponse},
        {"file: no byte count", hundredWords, -1, {}, rcWrongResponse},
        {"write echo", writeEcho, 0x00, {0x46, 0x00, 0x02}, rcOk},
        {"write echo, another start: not compared", writeEcho, 0x12, {0x34, 0x00, 0x01}, rcOk},
        {"write echo: short", writeEcho, 0x00, {0x46, 0x00}, rcWrongResponse},
        {"write echo: long", writeEcho, 0x00, {0x46, 0x00, 0x02, 0x00}, rcWrongResponse},
        {"write echo: function code alone", writeEcho, -1, {}, rcWrongResponse},
        {"file echo", fileEcho, 11, Bytes(11, 0), rcOk},
        {"file echo: short", fileEcho, 11, Bytes(10, 0), rcWrongResponse},
        {"unchecked", {}, -1, {1, 2, 3}, rcOk},
        // Coils and discrete inputs: as many bytes as the bits asked fill, whatever the device
        // put in the bits beyond them.
        {"bits as asked", threeBitBytes, 3, {0xCD, 0x6B, 0x05}, rcOk},
        {"bits: padding bits set", threeBitBytes, 3, {0xCD, 0x6B, 0xFF}, rcOk},
        {"bits: a byte short", threeBitBytes, 2, {0xCD, 0x6B}, rcWrongResponse},
        {"bits: count 3, two bytes came", threeBitBytes, 3, {0xCD, 0x6B}, rcWrongResponse},
        {"bits: a byte long", threeBitBytes, 4, {0xCD, 0x6B, 0x05, 0x00}, rcWrongResponse},
        {"bits: none", threeBitBytes, 0, {}, rcWrongResponse},
        {"bits: no byte count", threeBitBytes, -1, {}, rcWrongResponse},
        // A single write's echo is the device's word on what it has set: all of it is compared.
        {"exact echo", coilOn, 0x00, {0xAC, 0xFF, 0x00}, rcOk},
        {"exact echo: other value", coilOn, 0x00, {0xAC, 0x00, 0x00}, rcWrongResponse},
        {"exact echo: other address, high byte", coilOn, 0x01, {0xAC, 0xFF, 0x00},
         rcWrongResponse},
        {"exact echo: other address, low byte", coilOn, 0x00, {0xAD, 0xFF, 0x00},
         rcWrongResponse},
        {"exact echo: short", coilOn, 0x00, {0xAC, 0xFF}, rcWrongResponse},
        {"exact echo: long", coilOn, 0x00, {0xAC, 0xFF, 0x00, 0x00}, rcWrongResponse},
        {"exact echo: function code alone", coilOn, -1, {}, rcWrongResponse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkAnswer(c.asked, c.byteCountField, c.data), c.result) << c.name;
}

// What the four requests ask of their answers.
TEST(AnswerCheck, RequestsSayWhatTheyAsk) {
    using Kind = AnswerAsked::Kind;
    // The frame length is left to the answer's own byte count, so the expected count of 250 is
    // what stops a short answer at its third byte.
    const RequestFrame registers = buildReadInputRegisters(1, 4, 0, 125, 250);
    EXPECT_EQ(registers.expectedLength, variableLength);
    EXPECT_EQ(registers.expectedByteCount, 250);
    EXPECT_EQ(registers.asked.kind, Kind::registers);
    EXPECT_EQ(registers.asked.bytes, 250);
    // No byte count is demanded in advance, since a record may rightly come back shorter; 240, for
    // 120 registers of two bytes, is only the upper limit that checkAnswer() applies.
    const RequestFrame record = buildReadFileRecord(1, 20, 6, 7, 0, 120);
    EXPECT_EQ(record.expectedByteCount, -1);
    EXPECT_EQ(record.asked.kind, Kind::fileRecord);
    EXPECT_EQ(record.asked.bytes, 240);
    const uint8_t data[4] = {};
    // The echo carries start and register count, two bytes each, whatever the amount of data
    // written. Its third byte belongs to the start address, so it must not be checked as a byte
    // count.
    const RequestFrame write = buildWriteRegisters(1, 16, 0, data, 2, 4);
    EXPECT_EQ(write.expectedByteCount, -1);
    EXPECT_EQ(write.asked.kind, Kind::echo);
    EXPECT_EQ(write.asked.bytes, 4);
    const RequestFrame file = buildWriteFileRecord(1, 21, 6, 2, 0, data, 2, 4);
    EXPECT_EQ(file.asked.kind, Kind::echo);
    // This and the next check together fix that length leaves out the CRC while expectedLength
    // includes it: the echo is the request itself without address and function code, here 1 + 7 +
    // 4 = 12 bytes.
    EXPECT_EQ(file.asked.bytes, file.length - 2);
    EXPECT_EQ(file.asked.bytes, file.expectedLength - 4); // address, function code, CRC
}
