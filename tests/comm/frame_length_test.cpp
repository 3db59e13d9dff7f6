/*
 * Checks how a received Modbus answer is measured, found, judged and taken apart, using byte
 * vectors alone, with no line or thread. The length rule says where an RTU frame ends, the search
 * uses unit, function and CRC to pick the frame out of noise, and the result code follows from
 * what was found. The PDU left once unit id and CRC are gone is what the identification parsers
 * take. RTU frames get their CRC from withCrc, while Modbus TCP answers carry none.
 */
#include "comm/frame_length.h"
#include "comm/identification.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/crc16.h"

namespace tarvolin {
namespace {


// A Read Device Identification answer of unit 1 with the three basic objects.
std::vector<uint8_t> deviceIdAnswer() {
    // Each object is an id, a length and its text, so the bytes are 8 of header, 5 + 4 + 6 of
    // objects and 2 of CRC: 25 in all.
    return withCrc({1, 43, 14, 1, 0x81, 0, 0, 3, 0, 3, 'A', 'c', 'm', 1, 2, 'P', '7', 2, 4,
                    'v', '1', '.', '2'});
}

TEST(FrameLength, AnswerLengthsByFunction) {
    struct Case {
        uint8_t function;
        std::vector<uint8_t> head;
        // The whole frame with unit and CRC: a byte count of 10 gives 3 + 10 + 2 = 15. 0 means the
        // bytes so far do not settle the length, -1 that they cannot begin a valid answer.
        int length;
    } cases[] = {
        {4, {1}, 0},
        {4, {1, 4}, 0},
        {4, {1, 4, 10}, 15},
        {3, {1, 3, 250}, 255},
        {1, {1, 1, 2}, 7},
        {17, {1, 17, 5}, 10},
        {20, {1, 20, 9}, 14},
        {5, {1, 5}, 8},
        {16, {1, 16}, 8},
        {15, {1, 15}, 8},
        {2, {1, 2, 3}, 8},
        {6, {1, 6}, 8},
        {23, {1, 23, 12}, 17},
        {1, {1, 1, 250}, 255},
        {1, {1, 1, 252}, -1}, // longer than any frame
        {4, {1, 0x84}, 5},
        {43, {1, 0xAB}, 5},
        {4, {1, 3}, -1},         // another function
        {99, {1, 99}, -1},       // no rule
        {43, {1, 43, 13}, -1},   // another MEI type
        {43, {1, 43, 14, 1, 0x81, 0, 0}, 0},
        {43, {1, 43, 14, 1, 0x81, 0, 0, 0}, 10},
        {43, {1, 43, 14, 1, 0x81, 0, 0, 1, 0}, 0},
        {43, {1, 43, 14, 1, 0x81, 0, 0, 1, 0, 3}, 15},
        // objects that would run past the longest frame
        {43, {1, 43, 14, 1, 0x81, 0, 0, 2, 0, 255, 'x'}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rtuAnswerLength(c.function, c.head), c.length)
            << int(c.function) << " after " << c.head.size() << " bytes";
    const auto id = deviceIdAnswer();
    EXPECT_EQ(rtuAnswerLength(43, id), static_cast<int>(id.size()));
}

TEST(FrameLength, TheUnitsAnswerIsFoundAmongWhateverCame) {
    const auto answer = withCrc({7, 4, 2, 0x12, 0x34});
    auto corrupted = answer;
    // Changes a data byte, not the byte count, so the frame keeps its length and only the CRC
    // fails.
    corrupted[3] ^= 1;
    // The noise begins with the unit's own id, so a match on the unit alone must not stop the
    // search.
    std::vector<uint8_t> noisy = {7, 0xFF, 0x00};
    noisy.insert(noisy.end(), answer.begin(), answer.end());
    const auto otherUnit = withCrc({8, 4, 2, 0x12, 0x34});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ResultCode result;
        // Where the frame starts in bytes; compared only when one was found.
        size_t offset;
    } cases[] = {
        {"answer", answer, rcOk, 0},
        {"noise first", noisy, rcOk, 3},
        {"exception", withCrc({7, 0x84, 2}), rcException, 0},
        {"busy", withCrc({7, 0x84, 6}), rcBusy, 0},
        {"bad CRC", corrupted, rcCrcError, 0},
        {"cut short", std::vector<uint8_t>(answer.begin(), answer.end() - 1), rcWrongResponse, 0},
        {"another unit", otherUnit, rcWrongResponse, 0},
        {"nothing", {}, rcTimeout, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judgeRtuAnswer(7, 4, c.bytes), c.result) << c.what;
        const FoundAnswer found = findRtuAnswer(7, 4, c.bytes);
        // An exception or busy reply is still the unit's answer, so it counts as found; a frame
        // with a bad CRC does not.
        EXPECT_EQ(found.found, c.result == rcOk || c.result == rcException || c.result == rcBusy)
            << c.what;
        if (found.found) {
            EXPECT_EQ(found.offset, c.offset) << c.what;
        }
    }
    EXPECT_EQ(exceptionCodeOf(withCrc({7, 0x84, 2})), 2);
    EXPECT_EQ(exceptionCodeOf(answer), 0);

    // Modbus TCP: unit id and PDU.
    const std::vector<uint8_t> tcpAnswer = {7, 4, 2, 0, 1};
    EXPECT_EQ(judgeTcpAnswer(7, 4, tcpAnswer), rcOk);
    EXPECT_EQ(judgeTcpAnswer(7, 4, std::vector<uint8_t>{7, 0x84, 11}), rcException);
    EXPECT_EQ(judgeTcpAnswer(7, 4, std::vector<uint8_t>{7, 0x84, 6}), rcBusy);
    EXPECT_EQ(judgeTcpAnswer(8, 4, tcpAnswer), rcWrongResponse);
    EXPECT_EQ(judgeTcpAnswer(7, 3, tcpAnswer), rcWrongResponse);
}

TEST(FrameLength, ThePduOfTheUnitsAnswer) {
    const auto answer = withCrc({7, 17, 3, 0x42, 0xFF, 'x'});
    // 7, 0x11 looks like the start of this unit's answer to function 17. The real frame's unit id
    // then reads as a byte count of 7, asking for 12 bytes where 10 remain, so the search has to
    // go on to offset 3.
    std::vector<uint8_t> noisy = {0x55, 7, 0x11};
    noisy.insert(noisy.end(), answer.begin(), answer.end());
    const std::vector<uint8_t> pdu = {17, 3, 0x42, 0xFF, 'x'};
    const auto asBytes = [](std::span<const uint8_t> s) {
        return std::vector<uint8_t>(s.begin(), s.end());
    };
    EXPECT_EQ(asBytes(pduOfAnswer(7, 17, answer, Framing::rtu)), pdu);
    EXPECT_EQ(asBytes(pduOfAnswer(7, 17, noisy, Framing::rtu)), pdu);
    EXPECT_TRUE(pduOfAnswer(8, 17, answer, Framing::rtu).empty());
    EXPECT_TRUE(pduOfAnswer(7, 43, answer, Framing::rtu).empty());
    auto corrupted = answer;
    // Only the last CRC byte changes; the PDU itself is intact and must still be withheld.
    corrupted.back() ^= 1;
    EXPECT_TRUE(pduOfAnswer(7, 17, corrupted, Framing::rtu).empty());
    // Modbus TCP: the unit id, then the PDU.
    std::vector<uint8_t> tcp = {7};
    tcp.insert(tcp.end(), pdu.begin(), pdu.end());
    EXPECT_EQ(asBytes(pduOfAnswer(7, 17, tcp, Framing::tcp)), pdu);
    EXPECT_TRUE(pduOfAnswer(8, 17, tcp, Framing::tcp).empty());
    // A unit id with nothing after it has no function code to compare, and yields an empty PDU.
    EXPECT_TRUE(pduOfAnswer(7, 17, std::vector<uint8_t>{7}, Framing::tcp).empty());
}

TEST(Identification, RequestsAndAnswers) {
    const RequestFrame id = buildReadDeviceId(9, DeviceIdRead::regular, 0);
    // Only the first length bytes count as the request, and they hold no CRC.
    EXPECT_EQ(std::vector<uint8_t>(id.bytes.begin(), id.bytes.begin() + id.length),
              (std::vector<uint8_t>{9, 43, 14, 2, 0}));
    const RequestFrame server = buildReportServerId(9);
    EXPECT_EQ(std::vector<uint8_t>(server.bytes.begin(), server.bytes.begin() + server.length),
              (std::vector<uint8_t>{9, 17}));

    const auto frame = deviceIdAnswer();
    DeviceIdentity identity;
    // The parser takes the PDU: skipping the unit id and dropping two CRC bytes leaves 22 of the
    // 25.
    ASSERT_TRUE(parseDeviceId(std::span<const uint8_t>(frame).subspan(1, frame.size() - 3), identity));
    EXPECT_EQ(identity.vendor, "Acm");
    EXPECT_EQ(identity.productCode, "P7");
    EXPECT_EQ(identity.revision, "v1.2");
    EXPECT_EQ(identity.conformity, 0x81);
    // An object that runs past the answer, and bytes after the last object.
    const std::vector<uint8_t> overrun = {43, 14, 1, 0x81, 0, 0, 1, 0, 5, 'A'};
    const std::vector<uint8_t> trailing = {43, 14, 1, 0x81, 0, 0, 1, 0, 1, 'A', 'B'};
    EXPECT_FALSE(parseDeviceId(overrun, identity));
    EXPECT_FALSE(parseDeviceId(trailing, identity));

    ServerId serverId;
    // The count of 7 covers the id 0x42, the run indicator 0xFF and five text bytes; the zero byte
    // within the text is left out of the result.
    const std::vector<uint8_t> answer = {17, 7, 0x42, 0xFF, 'S', 't', 'a', 0x00, '1'};
    ASSERT_TRUE(parseServerId(answer, serverId));
    EXPECT_EQ(serverId.id, std::vector<uint8_t>{0x42});
    EXPECT_TRUE(serverId.running);
    EXPECT_EQ(serverId.text, "Sta1");
    // The id has no length of its own: here it runs up to the 0x00 indicator, which gives two id
    // bytes and a server that is not running.
    const std::vector<uint8_t> twoByteId = {17, 4, 0x12, 0x34, 0x00, 'x'};
    ASSERT_TRUE(parseServerId(twoByteId, serverId));
    EXPECT_EQ(serverId.id, (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_FALSE(serverId.running);
    // Claims 9 bytes where 2 follow.
    const std::vector<uint8_t> wrongCount = {17, 9, 0x42, 0xFF};
    EXPECT_FALSE(parseServerId(wrongCount, serverId));
}

} // namespace
} // namespace tarvolin
