/*
 * Checks the decoder that turns blocks of 32 log words into text lines, in a channel format
 * (device type 5 here) and a day format (the default state). Both mix header words with values,
 * and the end markers 0xFFFF and 0x8080 stop a block. LogDecoderState carries the position within
 * a record from one block to the next, so tests that reuse a state depend on the order of their
 * calls. Blocks with high numbers are dumped as hex instead.
 */
#include <gtest/gtest.h>

#include "services/log_decoder.h"

#include <vector>

using namespace tarvolin;

namespace {

constexpr uint16_t kEnd = 0xFFFF;

// A block from its first words; the rest is filled with fill.
LogBlock block(std::vector<uint16_t> words, uint16_t fill = kEnd) {
    // The default fill ends decoding right after the given words; another fill makes the rest of
    // the block count as values. At most 32 words may be passed, since the copy does not check the
    // size.
    LogBlock b;
    b.fill(fill);
    std::copy(words.begin(), words.end(), b.begin());
    return b;
}

// The four header words of a channel-format record, the way a device encodes them.
std::vector<uint16_t> channelHeader(unsigned minutes, uint16_t battery, uint16_t date,
                                    uint16_t cfg) {
    // Header words are marked by a set lowest bit, so battery, date and cfg lose their own lowest
    // bit to the mark and the first word keeps it in bits 12, 13 and 14. For 495 minutes, 175,
    // 8445 and 0x13 the sum is 0x3DF + 0x1000 + 0x2000 + 0x4000 = 0x73DF. minutes has bits 1 to
    // 11, enough for the 1439 of a day.
    const auto w0 = static_cast<uint16_t>(1 | minutes << 1 | (battery & 1) << 12 |
                                          (date & 1) << 13 | (cfg & 1) << 14);
    return {w0, static_cast<uint16_t>(battery | 1), static_cast<uint16_t>(date | 1),
            static_cast<uint16_t>(cfg | 1)};
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

LogDecoderState channelState() {
    LogDecoderState s;
    s.logDeviceType = 5;
    return s;
}

const QString kRecordHead = " # 29.07.2016 08:15 Cfg: 0x0013 Bat:3.50";

} // namespace

TEST(LogDecoder, ChannelKindsOfConfigurationWords) {
    struct Case {
        uint16_t cfg;
        std::vector<uint8_t> kinds;
    };
    // The kind can depend on several bits together: 0x0080 alone gives U, 0x0400 alone Ub, and
    // both give one Uab. The order of the kinds matters, since values are assigned to them in
    // turn.
    const Case cases[] = {
        {0x0013, {ckT0, ckT1, ckT2}},
        {0x0480, {ckUab}},
        {0x0080, {ckU}},
        {0x0400, {ckUb}},
        {0x0C81, {ckT0, ckU, ckBZ2}},
        {0x0D93, {ckT0, ckT1, ckT2, ckBZ1, ckBZ2}},
        {0x1FFF, {ckT0, ckT1, ckT2, ckC1, ckC2}},
        {0x0908, {ckT1, ckC1, ckC2}},
        {0xE000, {}},
        {0x0000, {}},
    };
    for (const auto& c : cases) {
        const ChannelKinds ck = buildChannelKinds(c.cfg);
        // Only the first count entries are compared; the rest of the array carries no meaning
        // here.
        EXPECT_EQ(std::vector<uint8_t>(ck.kinds.begin(), ck.kinds.begin() + ck.count), c.kinds)
            << std::hex << c.cfg;
    }
}

TEST(LogDecoder, ChannelFormat) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        QString line;
    };
    const std::vector<uint16_t> example = {0x73DF, 0x00AF, 0x20FD, 0x0013};
    // Temperatures are signed hundredths: 0x0866 is 2150 and shows as 21.50, 0xFEC8 is -312 and
    // shows as -3.12. Battery is in fiftieths, so 175 gives 3.50. Counter, BZ and U values are
    // halved, because their lowest bit is the header mark: 100 shows as 50 and 0x1234 as 091a.
    // Without known channels the raw word is shown, unhalved.
    const Case cases[] = {
        {"example", example + std::vector<uint16_t>{0x0866, 0xFEC8, 0x03E8},
         kRecordHead + " T0:21.50 T1:-3.12 T2:10.00"},
        {"the encoder matches the example",
         channelHeader(495, 175, 8445, 0x13) + std::vector<uint16_t>{0x0866},
         kRecordHead + " T0:21.50"},
        {"values before any header", {0x0866, 0x1234}, " U:0866 U:1234"},
        {"five header words keep the first four", example + std::vector<uint16_t>{0x1235, 0x0866},
         kRecordHead + " T0:21.50"},
        {"a two-word header is dropped and the cycle goes on",
         example + std::vector<uint16_t>{0x0866, 0x0001, 0x0003, 0x0866},
         kRecordHead + " T0:21.50 T1:21.50"},
        {"counters and BZ values",
         channelHeader(0, 0, 8445, 0x0D00) + std::vector<uint16_t>{100, 16, 2},
         " # 29.07.2016 00:00 Cfg: 0x0d00 Bat:0.00 C1:50 BZ2:8 C1:1"},
        {"BZ1 and C2", channelHeader(61, 2, 8445, 0x0980) + std::vector<uint16_t>{2, 0xFFFE},
         " # 29.07.2016 01:01 Cfg: 0x0980 Bat:0.04 BZ1:1 C2:32767"},
        {"U shifted", channelHeader(0, 0, 8445, 0x0080) + std::vector<uint16_t>{0x1234},
         " # 29.07.2016 00:00 Cfg: 0x0080 Bat:0.00 U:091a"},
        {"no channels: raw words", channelHeader(0, 0, 8445, 0) + std::vector<uint16_t>{0x1234},
         " # 29.07.2016 00:00 Cfg: 0x0000 Bat:0.00 U:1234"},
        {"end marker 0x8080 too", example + std::vector<uint16_t>{0x0866, 0x8080, 0x0866},
         kRecordHead + " T0:21.50"},
    };
    for (const auto& c : cases) {
        LogDecoderState s = channelState();
        EXPECT_EQ(decodeLogBlock(s, block(c.words), 0), QStringList{c.line}) << c.name;
    }
}

TEST(LogDecoder, ChannelStateRunsAcrossBlocks) {
    LogDecoderState s = channelState();
    // Header and 28 values fill the first block: T0 T1 T2 ... ending on T0.
    EXPECT_EQ(decodeLogBlock(s, block({0x73DF, 0x00AF, 0x20FD, 0x0013}, 0x0866), 0).size(), 1);
    // 28 values over three channels are nine rounds and one more, so the next block has to go on
    // with T1.
    EXPECT_EQ(decodeLogBlock(s, block({0x0866}), 1), QStringList{" T1:21.50"});
    // After the end marker values show raw until a new header.
    EXPECT_EQ(s.channelIndex, -1);
    EXPECT_EQ(decodeLogBlock(s, block({0x0866}), 2), QStringList{" U:0866"});
    // A header of three words starts a record with word 3 left from the record before.
    EXPECT_EQ(decodeLogBlock(s, block({0x73DF, 0x00AF, 0x20FD, 0x0866}), 3),
              QStringList{kRecordHead + " T0:21.50"});
}

TEST(LogDecoder, DayFormat) {
    LogDecoderState s;
    // In the time word 0xB43D the high byte 180 is the battery in fiftieths (3.60), and the low
    // byte without its mark bit is 30 quarter hours, 07:30. The next word is taken as the date
    // whatever its lowest bit: 0x20FE is even and still reads as 30.07.2016.
    EXPECT_EQ(decodeLogBlock(s, block({0x0866, 0xB43D, 0x20FD, 0x0866, 0x0864}), 0),
              (QStringList{" 21.50", "29.07.2016 07:30 Bat:3.60 21.50 21.48"}));
    EXPECT_EQ(decodeLogBlock(s, block({0xB43D, 0x20FD, 0xFEC8, 0xB43F, 0x20FE, 0x0000}), 0),
              (QStringList{"29.07.2016 07:30 Bat:3.60 -3.12", "30.07.2016 07:45 Bat:3.60 0.00"}));
}

TEST(LogDecoder, DayHeaderSplitAcrossBlocks) {
    LogDecoderState s;
    LogBlock first = block({}, 0x0866);
    // The time word is the last of the block, so the decoder must remember it until the date
    // arrives as the first word of the next one.
    first.back() = 0xB43D;
    const QStringList firstLines = decodeLogBlock(s, first, 7);
    ASSERT_EQ(firstLines.size(), 1);
    EXPECT_EQ(firstLines[0].count(" 21.50"), 31);
    EXPECT_TRUE(s.dayHeaderPending);
    EXPECT_EQ(decodeLogBlock(s, block({0x20FD, 0x0864}), 8),
              QStringList{"29.07.2016 07:30 Bat:3.60 21.48"});
}

TEST(LogDecoder, BlockNumbers) {
    // 0x3412 decodes as 133.30; from block 2044 on the words show as hex, end markers included.
    const LogBlock b = block({0x3412, kEnd, 0x0001}, 0);
    // The number is signed: -1 counts as below 2044 and is decoded normally.
    for (int16_t number : {int16_t(2043), int16_t(-1), int16_t(0)}) {
        LogDecoderState s;
        EXPECT_EQ(decodeLogBlock(s, b, number), QStringList{" 133.30"}) << number;
    }
    LogDecoderState s;
    s.dayHeaderPending = true;
    const QStringList hex = decodeLogBlock(s, b, 2044);
    QString rest;
    for (int i = 0; i < 13; ++i) rest += "00 00 ";
    QString second;
    for (int i = 0; i < 16; ++i) second += "00 00 ";
    EXPECT_EQ(hex, (QStringList{"34 12 ff ff 00 01 " + rest, second}));
    // A hex dump leaves the decoder state alone, so a header begun before it stays pending.
    EXPECT_TRUE(s.dayHeaderPending);
}

TEST(LogDecoder, EndMarkerFirstAddsNoLine) {
    for (int type : {0, 5}) {
        LogDecoderState s;
        s.logDeviceType = type;
        // Half-read headers of both formats are set up, because an end marker must drop them even
        // when it is the first word.
        s.dayHeaderPending = true;
        s.headerCount = 2;
        EXPECT_TRUE(decodeLogBlock(s, block({kEnd, 0x0866}), 0).isEmpty());
        EXPECT_FALSE(s.dayHeaderPending);
        EXPECT_EQ(s.headerCount, 0);
    }
}

TEST(LogDecoder, WordsFromRecordBytesLowByteFirst) {
    std::array<uint8_t, kLogBlockBytes> bytes{};
    bytes[0] = 0x34;
    bytes[1] = 0x12;
    bytes[63] = 0xAB;
    const LogBlock words = logBlockWords(bytes);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[31], 0xAB00);
}
