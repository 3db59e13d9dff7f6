/*
 * Tests how a stream of bytes heard on an RTU line is cut back into frames. rtuFrameLength says
 * from a frame's first bytes where it ends, askedAnswerLength and plausibleRequest judge a
 * request, and RtuSplitter is fed timed reads and hands out requests, answers, garbage and missing
 * answers with numbers that pair them. A splitter is fed its reads with rising times, then the
 * clock is advanced so that what is still waiting ends, then the result is taken. The last test
 * does this with simulated conversations, where what was on the wire is known.
 */
#include <gtest/gtest.h>

#include "comm/crc16.h"
#include "comm/rtu_frame_length.h"
#include "monitor/rtu_splitter.h"
#include "sim/bus_conversation.h"

#include <numeric>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

using Bytes = std::vector<uint8_t>;
using Status = FrameLength::Status;


Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes slice(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
                 bytes.begin() + static_cast<ptrdiff_t>(to));
}

// Frames of a poll of unit 1 at 19200 baud, as a station answers them.
const Bytes readRequest = withCrc({0x01, 0x03, 0x00, 0x6B, 0x00, 0x03});
const Bytes readAnswer = withCrc({0x01, 0x03, 0x06, 0x02, 0x2B, 0x00, 0x00, 0x00, 0x64});
const Bytes writeRequest =
    withCrc({0x02, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02});
const Bytes writeAnswer = withCrc({0x02, 0x10, 0x00, 0x01, 0x00, 0x02});
const Bytes busyAnswer = withCrc({0x02, 0x90, 0x06});
// Same length as the good answer but with its last CRC byte changed, so the frame can still be cut
// by its length while its CRC fails.
const Bytes badReadAnswer = [] {
    Bytes b = readAnswer;
    b.back() ^= 0x5A;
    return b;
}();

TEST(RtuFrameLength, EachFunctionCodeSaysWhereItsRequestAndAnswerEnd) {
    struct Case {
        const char* what;
        Bytes frame; // without its CRC, which the test adds
        FrameRole role;
        Status status;
        size_t length;
    };
    constexpr auto rq = FrameRole::request;
    constexpr auto an = FrameRole::answer;
    // This answer has no overall byte count. Its end is found object by object: 8 bytes up to and
    // including the object count of 2, then 2 + 3 and 2 + 1 bytes, then the CRC, 18 in all.
    const Bytes deviceIdAnswer = {0x01, 0x2B, 0x0E, 0x01, 0x81, 0x00, 0x00, 0x02,
                                  0x00, 0x03, 'A',  'B',  'C',  0x01, 0x01, 'X'};
    // The lengths include the CRC: an FC3 answer with count 4 is 3 + 4 + 2 = 9. For needMore and
    // unknown the length is 0, while tooLong still tells the sum, 7 + 250 + 2 = 259, over the 256
    // a frame may have. The role matters, because the same bytes 0x83 0x02 have a length as an
    // answer and none as a request.
    const Case cases[] = {
        {"FC1 request", {1, 1, 0, 0, 0, 10}, rq, Status::known, 8},
        {"FC1 answer", {1, 1, 2, 0xFF, 0x03}, an, Status::known, 7},
        {"FC2 request", {1, 2, 0, 0, 0, 8}, rq, Status::known, 8},
        {"FC2 answer", {1, 2, 1, 0x55}, an, Status::known, 6},
        {"FC3 request", {1, 3, 0, 0, 0, 125}, rq, Status::known, 8},
        {"FC3 answer", {1, 3, 4, 0, 1, 0, 2}, an, Status::known, 9},
        {"FC4 request", {1, 4, 0, 0, 0, 1}, rq, Status::known, 8},
        {"FC4 answer", {1, 4, 2, 0, 1}, an, Status::known, 7},
        {"FC5 request", {1, 5, 0, 7, 0xFF, 0}, rq, Status::known, 8},
        {"FC5 answer", {1, 5, 0, 7, 0xFF, 0}, an, Status::known, 8},
        {"FC6 request", {1, 6, 0, 7, 0x12, 0x34}, rq, Status::known, 8},
        {"FC6 answer", {1, 6, 0, 7, 0x12, 0x34}, an, Status::known, 8},
        {"FC15 request", {1, 15, 0, 0, 0, 10, 2, 0xFF, 0x03}, rq, Status::known, 11},
        {"FC15 answer", {1, 15, 0, 0, 0, 10}, an, Status::known, 8},
        {"FC16 request", {1, 16, 0, 0, 0, 1, 2, 0xAB, 0xCD}, rq, Status::known, 11},
        {"FC16 answer", {1, 16, 0, 0, 0, 1}, an, Status::known, 8},
        {"FC17 request", {1, 17}, rq, Status::known, 4},
        {"FC17 answer", {1, 17, 3, 0x42, 0x01, 0xFF}, an, Status::known, 8},
        {"FC20 request", {1, 20, 7, 6, 0, 1, 0, 2, 0, 1}, rq, Status::known, 12},
        {"FC20 answer", {1, 20, 4, 3, 6, 0xAA, 0xBB}, an, Status::known, 9},
        {"FC21 request", {1, 21, 9, 6, 0, 1, 0, 2, 0, 1, 0xAA, 0xBB}, rq, Status::known, 14},
        {"FC21 answer", {1, 21, 9, 6, 0, 1, 0, 2, 0, 1, 0xAA, 0xBB}, an, Status::known, 14},
        {"FC23 request", {1, 23, 0, 0, 0, 2, 0, 9, 0, 1, 2, 0x11, 0x22}, rq, Status::known, 15},
        {"FC23 answer", {1, 23, 4, 0, 1, 0, 2}, an, Status::known, 9},
        {"FC43/14 request", {1, 0x2B, 0x0E, 0x01, 0x00}, rq, Status::known, 7},
        {"FC43/14 answer", deviceIdAnswer, an, Status::known, 18},
        {"exception answer", {1, 0x83, 0x02}, an, Status::known, 5},
        {"FC24 answer, 16-bit count", {1, 24, 0, 4, 0, 1, 0x12, 0x34}, an, Status::known, 10},
        {"function 0x41", {1, 0x41, 0x00, 0x01}, rq, Status::unknown, 0},
        {"FC43 with MEI type 13", {1, 0x2B, 0x0D, 0x00}, rq, Status::unknown, 0},
        {"exception form as a request", {1, 0x83, 0x02}, rq, Status::unknown, 0},
        {"FC16 request, count beyond a frame",
         {1, 16, 0, 0, 0, 125, 250},
         rq,
         Status::tooLong,
         259},
        {"FC3 answer before its count", {1, 3}, an, Status::needMore, 0},
        {"FC43/14 answer before its last object", slice(deviceIdAnswer, 0, 14), an,
         Status::needMore, 0},
    };
    for (const Case& c : cases) {
        // The first bytes of a frame still coming have no CRC yet.
        const Bytes head = c.status == Status::needMore ? c.frame : withCrc(c.frame);
        const FrameLength got = rtuFrameLength(head, c.role);
        // Cast to int so that a failure prints the status as a number.
        EXPECT_EQ(static_cast<int>(got.status), static_cast<int>(c.status)) << c.what;
        EXPECT_EQ(got.length, c.length) << c.what;
    }
}

TEST(RtuFrameLength, ARequestSaysHowLongItsAnswerIsAndWhetherAMasterSendsIt) {
    struct Case {
        Bytes request; // without CRC
        size_t askedLength;
        bool plausible;
    };
    // The lengths include the CRC. Ten registers give 3 + 20 + 2 = 25, ten coils fill two bytes
    // and give 7, and 126 registers would need 257 bytes, so 0 is returned. In the file record
    // answer each group has 2 bytes before its data: 2 + 4 and 2 + 6. A length of 0 can also go
    // with a plausible request: function 17 does not say how long its answer will be.
    const Case cases[] = {
        {{1, 3, 0, 0, 0, 10}, 25, true},
        {{1, 1, 0, 0, 0, 10}, 7, true},
        {{1, 3, 0, 0, 0, 0}, 5, false},   // no registers
        {{1, 3, 0, 0, 0, 126}, 0, false}, // beyond 125: no frame holds the answer
        {{1, 6, 0, 1, 0, 2}, 8, true},
        {{1, 16, 0, 0, 0, 2, 4, 1, 2, 3, 4}, 8, true},
        {{1, 16, 0, 0, 0, 2, 3, 1, 2, 3}, 8, false}, // count not of two registers
        {{1, 20, 14, 6, 0, 1, 0, 0, 0, 2, 6, 0, 1, 0, 1, 0, 3}, 5 + 6 + 8, true},
        {{1, 21, 9, 6, 0, 1, 0, 2, 0, 1, 0xAA, 0xBB}, 14, true},
        {{1, 17}, 0, true},
        {{248, 3, 0, 0, 0, 1}, 7, false}, // no unit a master addresses
        {{1, 0x41, 0, 0}, 0, false},
    };
    for (const Case& c : cases) {
        const Bytes frame = withCrc(c.request);
        EXPECT_EQ(askedAnswerLength(frame), c.askedLength) << int(c.request[1]);
        EXPECT_EQ(plausibleRequest(frame), c.plausible) << int(c.request[1]);
    }
}

// What one read of the port returned, and when. Its borders need not be those of the frames.
struct Read {
    uint64_t atUs;
    Bytes bytes;
};

// pairedWith is compared with pairedSeq, which works because each frame's seq must equal its index
// in the list. Missing answers and garbage take a number too.
struct Expected {
    SplitKind kind;
    Bytes bytes;
    bool crcOk;
    int pairedWith; // index of the expected frame it pairs with, -1 none
};

// Runs one splitter over the reads and returns the frames it found. There must be at least one
// read, since the last one's time sets the end.
std::vector<SplitFrame> splitAll(const std::vector<Read>& reads, SplitterSettings settings = {}) {
    RtuSplitter splitter(settings);
    for (const Read& r : reads) splitter.feed(r.atUs, r.bytes);
    // Ten seconds of quiet after the last read let a pending answer time out and an unfinished
    // frame end; without this the last noAnswer of a case would be missing.
    splitter.advance(reads.back().atUs + 10'000'000);
    return splitter.take();
}

TEST(RtuSplitter, CutsRecordedReadsIntoFramesAndPairsThem) {
    constexpr auto rq = SplitKind::request;
    constexpr auto an = SplitKind::answer;
    constexpr auto gb = SplitKind::garbage;
    constexpr auto none = SplitKind::noAnswer;
    const Bytes noise = {0xFF, 0x00, 0xFE, 0x5C};
    // Its CRC is good but function 0x41 has no known length, so the silence after it has to mark
    // the end.
    const Bytes unsized = withCrc({0x01, 0x41, 0x10, 0x20, 0x30});
    const Bytes tooLong = [] {
        Bytes b = {0x01, 0x41};
        b.resize(300, 0x41);
        return b;
    }();
    // Read File Record: request and answer both carry their byte count third.
    const Bytes fileRead = withCrc({0x01, 0x14, 0x07, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03});
    // Read as an answer this is 3 + 7 + 2 = 12 bytes, just what it has as a request, and the CRC
    // fits both ways. fileRead asks for three words, whose answer would be 5 + 2 + 6 = 13 bytes,
    // so by its length this cannot be the answer asked for.
    const Bytes otherFileRead =
        withCrc({0x01, 0x14, 0x07, 0x06, 0x00, 0x02, 0x00, 0x05, 0x00, 0x01});
    const Bytes otherFileAnswer = withCrc({0x01, 0x14, 0x04, 0x03, 0x06, 0xAB, 0xCD});
    struct Case {
        const char* what;
        std::vector<Read> reads;
        std::vector<Expected> expected;
    };
    // Garbage between a request and its answer is paired with that request; garbage outside a
    // transaction has -1. It also shifts the numbers: with noise first, the request is frame 1 and
    // its answer pairs with 1. An answer with a bad CRC still ends its transaction, so no missing
    // answer follows it.
    const std::vector<Case> cases = {
        {"back-to-back frames in one read",
         {{5000, joined({readRequest, readAnswer, writeRequest, writeAnswer})}},
         {{rq, readRequest, true, -1},
          {an, readAnswer, true, 0},
          {rq, writeRequest, true, -1},
          {an, writeAnswer, true, 2}}},
        {"an answer cut into pieces by the adapter",
         {{1000, readRequest},
          {9000, slice(readAnswer, 0, 2)},
          {17000, slice(readAnswer, 2, 7)},
          {25000, slice(readAnswer, 7, 11)}},
         {{rq, readRequest, true, -1}, {an, readAnswer, true, 0}}},
        {"a read with the end of a request and the start of its answer",
         {{1000, slice(readRequest, 0, 5)},
          {3000, joined({slice(readRequest, 5, 8), slice(readAnswer, 0, 4)})},
          {5000, slice(readAnswer, 4, 11)}},
         {{rq, readRequest, true, -1}, {an, readAnswer, true, 0}}},
        {"noise right before a request",
         {{1000, joined({noise, readRequest})}, {4000, readAnswer}},
         {{gb, noise, false, -1}, {rq, readRequest, true, -1}, {an, readAnswer, true, 1}}},
        {"noise between a request and its answer",
         {{1000, joined({readRequest, noise, readAnswer})}},
         {{rq, readRequest, true, -1}, {gb, noise, false, 0}, {an, readAnswer, true, 0}}},
        {"an answer with a bad CRC, then the next poll",
         {{1000, joined({readRequest, badReadAnswer, writeRequest})}, {9000, busyAnswer}},
         {{rq, readRequest, true, -1},
          {an, badReadAnswer, false, 0},
          {rq, writeRequest, true, -1},
          {an, busyAnswer, true, 2}}},
        {"a slave that does not answer",
         {{1000, readRequest}, {300000, writeRequest}},
         {{rq, readRequest, true, -1},
          {none, {}, false, 0},
          {rq, writeRequest, true, -1},
          {none, {}, false, 2}}},
        {"a function the lengths do not know, ended by the silence",
         {{1000, unsized}, {200000, readRequest}, {210000, readAnswer}},
         {{rq, unsized, true, -1},
          {none, {}, false, 0},
          {rq, readRequest, true, -1},
          {an, readAnswer, true, 2}}},
        {"noise that begins like the answer, right before it",
         {{1000, joined({readRequest, {0x01, 0x03, 0x06, 0x77}, readAnswer})}},
         {{rq, readRequest, true, -1},
          {gb, {0x01, 0x03, 0x06, 0x77}, false, 0},
          {an, readAnswer, true, 0}}},
        {"a transmitter that glitches before every frame",
         {{1000, joined({{0x00},
                         readRequest,
                         {0xFF, 0xFF},
                         readAnswer,
                         {0x00, 0xFE},
                         writeRequest,
                         {0xFF},
                         writeAnswer})}},
         {{gb, {0x00}, false, -1},
          {rq, readRequest, true, -1},
          {gb, {0xFF, 0xFF}, false, 1},
          {an, readAnswer, true, 1},
          {gb, {0x00, 0xFE}, false, -1},
          {rq, writeRequest, true, -1},
          {gb, {0xFF}, false, 5},
          {an, writeAnswer, true, 5}}},
        {"the master asks the silent slave again: a request with its answer's layout",
         {{1000, fileRead}, {200000, joined({otherFileRead, otherFileAnswer})}},
         {{rq, fileRead, true, -1},
          {none, {}, false, 0},
          {rq, otherFileRead, true, -1},
          {an, otherFileAnswer, true, 2}}},
        {"more than 256 bytes without a frame, then a poll",
         {{1000, tooLong}, {200000, readRequest}, {205000, readAnswer}},
         {{gb, slice(tooLong, 0, 256), false, -1},
          {gb, slice(tooLong, 256, 300), false, -1},
          {rq, readRequest, true, -1},
          {an, readAnswer, true, 2}}},
    };
    for (const Case& c : cases) {
        const std::vector<SplitFrame> got = splitAll(c.reads);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            const Expected& e = c.expected[i];
            EXPECT_EQ(got[i].seq, i) << c.what;
            EXPECT_EQ(got[i].kind, e.kind) << c.what << ", frame " << i;
            EXPECT_EQ(got[i].bytes, e.bytes) << c.what << ", frame " << i;
            EXPECT_EQ(got[i].crcOk, e.crcOk) << c.what << ", frame " << i;
            EXPECT_EQ(got[i].pairedSeq, e.pairedWith) << c.what << ", frame " << i;
        }
    }
}

TEST(RtuSplitter, TakesTimesFromTheReadsAndTheRoundTripFromRequestEndToAnswerEnd) {
    RtuSplitter splitter;
    splitter.feed(1000, slice(readRequest, 0, 3));
    // This read ends the request and begins the answer, so 2000 is the end of the one and the
    // start of the other; the two answer bytes are held until the rest comes.
    splitter.feed(2000, joined({slice(readRequest, 3, 8), slice(readAnswer, 0, 2)}));
    EXPECT_EQ(splitter.held(), 2u);
    splitter.feed(9000, slice(readAnswer, 2, 11));
    const std::vector<SplitFrame> got = splitter.take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].startUs, 1000u);
    EXPECT_EQ(got[0].endUs, 2000u);
    EXPECT_EQ(got[1].startUs, 2000u);
    EXPECT_EQ(got[1].endUs, 9000u);
    EXPECT_EQ(got[1].roundTripUs, 7000u);
    // The next request waits for its answer until the time-out, then it is unanswered.
    SplitterSettings settings;
    settings.answerTimeoutUs = 500000;
    RtuSplitter waiting(settings);
    waiting.feed(1000, readRequest);
    // 1000 + 500000: the time-out runs from the read that ended the request. One microsecond
    // before it just the request itself is given out, and at the exact time the missing answer
    // follows. take() empties the list, so the second call returns the new frame alone.
    EXPECT_EQ(waiting.wakeAtUs(), 501000u);
    waiting.advance(500999);
    EXPECT_EQ(waiting.take().size(), 1u);
    waiting.advance(501000);
    const std::vector<SplitFrame> late = waiting.take();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].kind, SplitKind::noAnswer);
    EXPECT_EQ(late[0].endUs, 501000u);
}

TEST(RtuSplitter, AnAnswerOfAnotherLengthThanAskedIsMarked) {
    // Three registers asked, two answered.
    const Bytes shortAnswer = withCrc({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02});
    // Two registers make 9 bytes where 11 were asked. The frame is whole and its CRC good, so it
    // stays an answer paired with its request, and asAsked is what shows the difference.
    const std::vector<SplitFrame> got = splitAll({{1000, joined({readRequest, shortAnswer})}});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].kind, SplitKind::answer);
    EXPECT_TRUE(got[1].crcOk);
    EXPECT_FALSE(got[1].asAsked);
    EXPECT_EQ(got[1].pairedSeq, 0);
}

TEST(RtuSplitter, HoldsABoundedNumberOfBytesWhateverComes) {
    // Noise that keeps looking like the start of a frame: units and function codes of the table.
    uint32_t state = 12345;
    uint64_t fed = 0;
    uint64_t atUs = 0;
    RtuSplitter splitter;
    std::vector<SplitFrame> frames;
    for (int read = 0; read < 2000; ++read) {
        Bytes bytes(1 + state % 97);
        for (uint8_t& b : bytes) {
            // A small generator with a fixed start, so each run feeds the same bytes. The product
            // wraps round in uint32_t, which is well defined for unsigned types.
            state = state * 1103515245u + 12345u;
            b = static_cast<uint8_t>(state >> 16) % 24;
        }
        fed += bytes.size();
        splitter.feed(atUs += 3000, bytes);
        ASSERT_LT(splitter.held(), RtuSplitter::kBufferLimit);
        for (SplitFrame& f : splitter.take()) frames.push_back(std::move(f));
    }
    splitter.advance(atUs + 10'000'000);
    for (SplitFrame& f : splitter.take()) frames.push_back(std::move(f));
    EXPECT_EQ(splitter.held(), 0u);
    uint64_t out = 0;
    for (const SplitFrame& f : frames) {
        EXPECT_LE(f.bytes.size(), maxRtuFrame);
        out += f.bytes.size();
    }
    // The totals differ if a byte is lost or given out twice; whatever fits no frame has to come
    // out as garbage.
    EXPECT_EQ(out, fed);
}

TEST(RtuSplitter, GapsAloneMergeWhatOneReadHolds) {
    const std::vector<Bytes> reads = {joined({readRequest, readAnswer}), readRequest, readAnswer};
    const std::vector<TimedBytes> timed = {
        {1000, reads[0]}, {100000, reads[1]}, {103000, reads[2]}};
    // With a gap of 2000 µs as the sole rule, the first read stays one frame of 19 bytes whose CRC
    // fails. The other two are 3000 µs apart, so they are cut, paired and given a round trip of
    // 3000.
    const std::vector<SplitFrame> got = splitByGapsOnly(timed, 2000);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, reads[0]);
    EXPECT_FALSE(got[0].crcOk);
    EXPECT_EQ(got[1].bytes, readRequest);
    EXPECT_EQ(got[2].kind, SplitKind::answer);
    EXPECT_EQ(got[2].pairedSeq, 1);
    EXPECT_EQ(got[2].roundTripUs, 3000u);
    // Three and a half characters, rounded up: 3.5 x 10 bits / 9600 gives 3645.8 µs and 3.5 x 11
    // bits / 19200 gives 2005.2. At 115200 the value is the fixed 1750 µs that Modbus recommends
    // above 19200 baud.
    EXPECT_EQ(frameSilenceUs(9600, 0), 3646u);
    EXPECT_EQ(frameSilenceUs(19200, 2), 2006u);
    EXPECT_EQ(frameSilenceUs(115200, 2), 1750u);
}

// Every frame of a conversation comes out as it was on the wire, in order: its bytes, request or
// answer, its CRC's verdict, each answer paired with its request, each request the slave left
// unanswered marked so; and the noise, all of it and nothing else, as garbage.
void expectRecovered(const sim::BusConversation& c, const std::vector<SplitFrame>& got,
                     const std::string& what) {
    std::vector<const SplitFrame*> frames;
    std::vector<int64_t> unanswered;
    size_t garbageBytes = 0;
    // Missing answers and garbage are not in c.frames, so they are set aside before the rest is
    // matched with it by index.
    for (const SplitFrame& f : got) {
        if (f.kind == SplitKind::garbage) garbageBytes += f.bytes.size();
        if (f.kind == SplitKind::noAnswer) unanswered.push_back(f.pairedSeq);
        if (f.kind == SplitKind::request || f.kind == SplitKind::answer) frames.push_back(&f);
    }
    ASSERT_EQ(frames.size(), c.frames.size()) << what;
    std::vector<int64_t> expectedUnanswered;
    const SplitFrame* request = nullptr;
    for (size_t i = 0; i < frames.size(); ++i) {
        const sim::BusFrame& truth = c.frames[i];
        const SplitFrame& f = *frames[i];
        ASSERT_EQ(f.bytes, truth.bytes) << what << ", frame " << i;
        ASSERT_EQ(f.kind, truth.request ? SplitKind::request : SplitKind::answer)
            << what << ", frame " << i;
        ASSERT_EQ(f.crcOk, truth.goodCrc) << what << ", frame " << i;
        if (truth.request) {
            // Answered means that the next frame on the wire is no request; one with a bad CRC
            // still counts as an answer. The last request may have nothing after it, which i + 1
            // checks before the access.
            const bool answered = i + 1 < c.frames.size() && !c.frames[i + 1].request;
            if (!answered) expectedUnanswered.push_back(static_cast<int64_t>(f.seq));
            request = &f;
        } else {
            ASSERT_NE(request, nullptr);
            ASSERT_EQ(f.pairedSeq, static_cast<int64_t>(request->seq)) << what << ", frame " << i;
            EXPECT_EQ(f.roundTripUs, f.endUs - request->endUs);
        }
    }
    EXPECT_EQ(unanswered, expectedUnanswered) << what;
    const size_t readBytes = std::accumulate(
        c.chunks.begin(), c.chunks.end(), size_t{0},
        [](size_t sum, const sim::TimedChunk& chunk) { return sum + chunk.bytes.size(); });
    const size_t frameBytes = std::accumulate(
        c.frames.begin(), c.frames.end(), size_t{0},
        [](size_t sum, const sim::BusFrame& frame) { return sum + frame.bytes.size(); });
    // The noise is not listed in c.frames, so its amount is what was read less what belongs to
    // frames.
    EXPECT_EQ(garbageBytes, readBytes - frameBytes) << what;
}

TEST(RtuSplitter, RecoversEveryFrameOfConversationsThroughAJitteryAdapter) {
    struct Line {
        uint32_t baud;
        uint8_t parityIndex;
    };
    const Line lines[] = {{19200, 2}, {9600, 0}, {115200, 1}, {38400, 3}};
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        sim::BusConversationOptions o;
        // The seeds 1 to 8 use each line twice: seed 1 takes index 1 (9600), seed 4 takes index 0
        // (19200).
        o.baud = lines[seed % std::size(lines)].baud;
        o.parityIndex = lines[seed % std::size(lines)].parityIndex;
        o.slaves = {1, 2, 3, 17, 247};
        o.seconds = 20;
        o.seed = seed;
        o.latencyMinMs = 1;
        o.latencyMaxMs = 16;
        o.garbageEvery = 5 + seed;
        o.badCrcEvery = 4 + seed;
        const sim::BusConversation c = sim::makeBusConversation(o);
        ASSERT_GT(c.frames.size(), 100u);
        SplitterSettings settings;
        // The splitter must be told the line's own speed and parity, since the silence that ends a
        // frame depends on both.
        settings.baud = o.baud;
        settings.parityIndex = o.parityIndex;
        RtuSplitter splitter(settings);
        for (const sim::TimedChunk& chunk : c.chunks) splitter.feed(chunk.atUs, chunk.bytes);
        splitter.advance(c.chunks.back().atUs + 10'000'000);
        // A fatal failure inside returns from expectRecovered alone, so the remaining seeds still
        // run.
        expectRecovered(c, splitter.take(), "seed " + std::to_string(seed));
    }
}

} // namespace
} // namespace tarvolin
