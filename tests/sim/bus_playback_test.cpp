// The stretches a bus playback is made of: 10 seconds each, the seed advanced by one.
#include "sim/bus_playback.h"

#include <gtest/gtest.h>

namespace tarvolin::sim {
namespace {

TEST(BusPlayback, StretchesOfTenSecondsWithTheSeedAdvanced) {
    struct Case {
        double seconds; // of the run, 0 endless
        uint32_t seed;
        std::size_t index;
        bool exists;
        uint64_t startUs;
        double stretchSeconds;
        uint32_t stretchSeed;
    };
    // A run of 25 s has stretches of 10, 10 and 5 s, while 20 s ends exactly after the second, so
    // no empty third one may appear. Stretch 1000 of an endless run starts at 10^10 microseconds,
    // which needs more than 32 bits. The seed wraps from 0xFFFFFFFF to 0.
    const Case cases[] = {
        {25, 9, 0, true, 0, 10, 9},
        {25, 9, 1, true, 10'000'000, 10, 10},
        {25, 9, 2, true, 20'000'000, 5, 11},
        {25, 9, 3, false, 0, 0, 0},
        {20, 9, 2, false, 0, 0, 0},
        {2.5, 1, 0, true, 0, 2.5, 1},
        {2.5, 1, 1, false, 0, 0, 0},
        {0, 1, 1000, true, 10'000'000'000, 10, 1001},
        {0, 0xFFFFFFFF, 1, true, 10'000'000, 10, 0},
    };
    for (const Case& c : cases) {
        BusPlaybackOptions o;
        o.seconds = c.seconds;
        o.seed = c.seed;
        const std::optional<Stretch> s = playbackStretch(o, c.index);
        SCOPED_TRACE(testing::Message() << c.seconds << " s, stretch " << c.index);
        ASSERT_EQ(s.has_value(), c.exists);
        // The assertion before has shown that a missing stretch is expected here, so there is
        // nothing left to compare.
        if (!s) continue;
        EXPECT_EQ(s->startUs, c.startUs);
        EXPECT_EQ(s->seconds, c.stretchSeconds);
        EXPECT_EQ(s->seed, c.stretchSeed);
    }
}

} // namespace
} // namespace tarvolin::sim
