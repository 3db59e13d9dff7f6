// Frames a network server must expect: cut short, too long, with a bad CRC or header, or
// random bytes. The slave answers as a Modbus slave would or not at all, and never reads
// outside what it was given (the sanitizer build checks that).
#include "comm/byte_order.h"
#include "comm/crc16.h"
#include "sim/framing.h"
#include "sim/slave.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace tarvolin::sim::test {
namespace {


// An answer frame that makes sense for the request it answers.
void expectWellFormedRtu(const Bytes& request, const Bytes& answer) {
    ASSERT_GE(answer.size(), 5u);
    ASSERT_LE(answer.size(), kMaxRtuFrame);
    EXPECT_TRUE(rtuCrcValid(answer));
    EXPECT_EQ(answer[0], request[0]);
    EXPECT_EQ(answer[1] & 0x7F, request[1] & 0x7F);
}

TEST(Robustness, RtuFramesCutShortOrDamaged) {
    Station station(fixedConfig());
    const Bytes good = withCrc(hex("01 04 00 00 00 0a"));
    ASSERT_TRUE(answerRtu(station, good));
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(answerRtu(station, Bytes(good.begin(), good.begin() + n))) << n;
    Bytes badCrc = good;
    badCrc.back() ^= 1;
    EXPECT_FALSE(answerRtu(station, badCrc));
    // Longer than any RTU frame, even with a correct CRC.
    Bytes big(300, 0x10);
    big[0] = 1;
    EXPECT_FALSE(answerRtu(station, withCrc(big)));
    // A write whose byte count promises more than the frame has.
    const Bytes lying = withCrc(hex("01 10 00 d0 00 7b f6 00 01"));
    const std::optional<Bytes> a = answerRtu(station, lying);
    ASSERT_TRUE(a);
    EXPECT_EQ(hexBytes(*a), hexBytes(withCrc(hex("01 90 03"))));
}

TEST(Robustness, MbapHeaders) {
    Station station(fixedConfig());
    EXPECT_TRUE(answerTcp(station, hex("00 07 00 00 00 06 01 04 00 00 00 01")));
    EXPECT_EQ(checkMbap(hex("00 07 00 00 00")).status, MbapStatus::NeedMore);
    EXPECT_EQ(checkMbap(hex("00 07 00 00 00 06 01 04 00")).status, MbapStatus::NeedMore);
    EXPECT_EQ(checkMbap(hex("00 07 00 01 00 06")).status, MbapStatus::Bad); // protocol 1
    EXPECT_EQ(checkMbap(hex("00 07 00 00 00 01")).status, MbapStatus::Bad); // unit id alone
    EXPECT_EQ(checkMbap(hex("00 07 00 00 00 ff")).status, MbapStatus::Bad); // PDU of 254
    EXPECT_EQ(checkMbap(hex("00 07 00 00 ff ff")).status, MbapStatus::Bad);
    EXPECT_FALSE(answerTcp(station, hex("00 07 00 01 00 06 01 04 00 00 00 01")));
    EXPECT_FALSE(answerTcp(station, hex("00 07 00 00 00 07 01 04 00 00 00 01")));
    const std::optional<Bytes> a = answerTcp(station, hex("12 34 00 00 00 02 01 07"));
    ASSERT_TRUE(a);
    EXPECT_EQ(hexBytes(*a), "12 34 00 00 00 03 01 87 01");
}

TEST(Robustness, RtuRequestLengthFromFunctionCode) {
    EXPECT_EQ(rtuRequestLength(hex("01")), 0u);
    EXPECT_EQ(rtuRequestLength(hex("01 04")), 8u);
    EXPECT_EQ(rtuRequestLength(hex("01 10 00 00 00 01")), 0u); // byte count not yet in
    EXPECT_EQ(rtuRequestLength(hex("01 10 00 00 00 01 02")), 11u);
    EXPECT_EQ(rtuRequestLength(hex("01 14 07")), 12u);
    EXPECT_EQ(rtuRequestLength(hex("01 15 ff")), 260u);
    EXPECT_EQ(rtuRequestLength(hex("01 2b")), kUnknownLength);
}

// Random frames, many of them with a correct CRC and a plausible unit and function code so
// that they get past the framing into the request handling.
TEST(Robustness, RandomFramesNeverBreakTheSlave) {
    Station station(fixedConfig());
    std::mt19937 rng(20240517);
    const uint8_t functions[] = {4, 16, 20, 21, 3, 0x84};
    for (int i = 0; i < 20000; ++i) {
        Bytes frame(rng() % 260);
        for (uint8_t& b : frame) b = static_cast<uint8_t>(rng());
        if (frame.size() >= 2 && i % 4 != 0) {
            frame[0] = static_cast<uint8_t>(rng() % 4);
            frame[1] = functions[rng() % std::size(functions)];
            if (frame.size() >= 3 && (frame[1] == 20 || frame[1] == 21))
                frame[2] = static_cast<uint8_t>(frame.size() - 3); // byte count that fits
            if (frame.size() >= 4 && (frame[1] == 20 || frame[1] == 21)) frame[3] = 6;
        }
        const Bytes rtu = i % 2 ? withCrc(frame) : frame;
        if (const std::optional<Bytes> a = answerRtu(station, rtu)) expectWellFormedRtu(rtu, *a);

        Bytes adu = hex("00 01 00 00");
        appendBe16(adu, static_cast<uint16_t>(i % 3 ? frame.size() : rng() % 300));
        adu.insert(adu.end(), frame.begin(), frame.end());
        if (const std::optional<Bytes> a = answerTcp(station, adu)) {
            ASSERT_GE(a->size(), 9u);
            EXPECT_EQ(getBe16(&(*a)[4]), a->size() - 6);
            EXPECT_LE(a->size(), 6u + kMaxMbapLength);
        }
        if (HasFailure()) {
            ADD_FAILURE() << "frame " << hexBytes(rtu);
            break;
        }
    }
}

} // namespace
} // namespace tarvolin::sim::test
