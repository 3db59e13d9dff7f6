/*
 * Feeds hand-made request and answer events into a TrafficLog and checks what it keeps and what it
 * counts. The two are separate: frames are held up to a limit and can be paused or cleared, while
 * the counters run on until they are reset on their own. Sequence numbers tie the tests together,
 * since they tell which frames have been dropped.
 */
#include <gtest/gtest.h>

#include "comm/result_codes.h"
#include "monitor/traffic_log.h"

#include <vector>

namespace tarvolin {
namespace {

TrafficEvent event(TrafficEvent::Direction direction, ResultCode result,
                   std::span<const uint8_t> bytes,
                   uint8_t attempt = 0, uint32_t roundTripUs = 0) {
    // Static, so these bytes outlive the call whether or not the event only refers to them.
    static const uint8_t request[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x01};
    TrafficEvent e;
    e.direction = direction;
    e.result = result;
    e.attempt = attempt;
    e.roundTripUs = roundTripUs;
    e.wallUs = 1'700'000'000'000'000;
    e.request = request;
    e.bytes = bytes;
    return e;
}

constexpr auto request = TrafficEvent::Direction::request;
constexpr auto answer = TrafficEvent::Direction::answer;

TEST(TrafficLog, KeepsTheNewestFramesUpToItsLimit) {
    TrafficLog log(1000);
    std::vector<uint8_t> frame(300, 0xAA);
    // With a limit of 1000, the 2500 frames numbered from 0 leave 1500 to 2499. endSeq() is one
    // past the newest, and the last frame has 2499 % 300 = 99 bytes.
    for (uint32_t i = 0; i < 2500; ++i) {
        frame[0] = static_cast<uint8_t>(i);
        // Frames of any length, the empty one of a silent device too.
        log.record(event(answer, rcOk, std::span<const uint8_t>(frame).first(i % 300)));
    }
    EXPECT_EQ(log.size(), 1000u);
    EXPECT_EQ(log.firstSeq(), 1500u);
    EXPECT_EQ(log.endSeq(), 2500u);
    TrafficRecord r;
    EXPECT_FALSE(log.at(1499, r));
    ASSERT_TRUE(log.at(2499, r));
    EXPECT_EQ(r.seq, 2499u);
    EXPECT_EQ(r.bytes.size(), 2499u % 300);
    uint64_t visited = 0, expected = 1500;
    // The range asked for is wider than what is held on both sides, so forEach() has to narrow it
    // to the kept frames, oldest first.
    log.forEach(0, 10000, [&](const TrafficRecord& each) {
        EXPECT_EQ(each.seq, expected++);
        ++visited;
    });
    EXPECT_EQ(visited, 1000u);
    // Counters go on past the limit.
    EXPECT_EQ(log.counters().answers, 2500u);
}

TEST(TrafficLog, PauseKeepsCountingAndClearDropsTheFrames) {
    TrafficLog log(10);
    const uint8_t bytes[] = {1, 2, 3};
    log.record(event(request, rcOk, bytes));
    log.setPaused(true);
    // Attempt 1 makes this a retry as well as a request. While paused it is counted but takes no
    // sequence number, which is why the frame recorded after the clear gets number 1 and not 2.
    log.record(event(request, rcOk, bytes, 1));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log.counters().requests, 2u);
    EXPECT_EQ(log.counters().retries, 1u);
    log.setPaused(false);
    log.clear();
    EXPECT_EQ(log.size(), 0u);
    log.record(event(request, rcOk, bytes));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log.firstSeq(), 1u); // numbers go on after a clear
    TrafficRecord r;
    ASSERT_TRUE(log.at(1, r));
    EXPECT_EQ(r.bytes, std::vector<uint8_t>(bytes, bytes + 3));
}

TEST(TrafficLog, CountsEachOutcomeAndTheRoundTrips) {
    TrafficLog log;
    const uint8_t positive[] = {0x01, 0x04, 0x02, 0x00, 0x01, 0x78, 0xF0};
    const uint8_t illegal[] = {0x01, 0x84, 0x02, 0xC2, 0xC1};
    const uint8_t busy[] = {0x01, 0x84, 0x06, 0xC3, 0x02};
    // Only a request with a nonzero attempt adds a retry; the answers that carry attempts 1 and 2
    // do not.
    log.record(event(request, rcOk, positive));
    log.record(event(answer, rcTimeout, {}, 0, 375000));
    log.record(event(request, rcOk, positive, 1));
    log.record(event(answer, rcCrcError, positive, 1, 900));
    log.record(event(request, rcOk, positive, 2));
    log.record(event(answer, rcOk, positive, 2, 400));
    log.record(event(answer, rcException, illegal, 0, 600));
    log.record(event(answer, rcException, illegal, 0, 500));
    log.record(event(answer, rcBusy, busy, 0, 3100));
    log.record(event(answer, rcCancelled, {}, 0, 10));
    const TrafficCounters c = log.counters();
    EXPECT_EQ(c.requests, 3u);
    EXPECT_EQ(c.retries, 2u);
    EXPECT_EQ(c.timeouts, 1u);
    EXPECT_EQ(c.crcErrors, 1u);
    // One good answer, two exceptions and one busy. The time-out, the CRC error and the cancelled
    // read are not answers.
    EXPECT_EQ(c.answers, 4u);
    EXPECT_EQ(c.exceptions[2], 2u);
    EXPECT_EQ(c.exceptions[6], 1u);
    // Only those four answers give round trips: 400, 500, 600 and 3100 us. The middle figure is
    // 500, the lower of the two central values, where a mean would be 1150. Counting the cancelled
    // read would have made the minimum 0.01.
    EXPECT_EQ(countersText(c),
              "Requests 3 · Answers 4 · Time-outs 1 · CRC errors 1 · Exceptions 3 (02: 2, 06: 1)"
              " · Retries 2 · Round trip 0.40 / 0.50 / 3.10 ms");
    log.resetCounters();
    // With nothing measured the round trip part is left out, as is the list of exception codes.
    EXPECT_EQ(countersText(log.counters()),
              "Requests 0 · Answers 0 · Time-outs 0 · CRC errors 0 · Exceptions 0 · Retries 0");
    EXPECT_EQ(log.size(), 10u); // the frames stay
}

} // namespace
} // namespace tarvolin
