#include <gtest/gtest.h>

#include "monitor/reconnect_schedule.h"

namespace tarvolin {
namespace {

using Step = ReconnectSchedule::Step;

// Runs the schedule from a loss until an attempt connects, the first `failures` attempts
// failing; the pauses between the loss and each attempt, in seconds.
std::vector<int> pausesUntilConnected(ReconnectSchedule& s, int64_t& now, int failures,
                                      uint64_t answers) {
    std::vector<int> pauses;
    s.lost(now);
    for (int attempt = 0; attempt <= failures; ++attempt) {
        const int64_t from = now;
        while (s.poll(now) != Step::attemptDue) now += 250; // the window's status tick
        pauses.push_back(static_cast<int>((now - from) / 1000));
        EXPECT_EQ(s.poll(now), Step::attemptRunning);
        EXPECT_EQ(s.secondsLeft(now), 0);
        s.attemptEnded(attempt == failures, now, answers);
    }
    EXPECT_EQ(s.poll(now), Step::idle);
    return pauses;
}

TEST(ReconnectSchedule, TcpBacksOffCarriesItOverAndStartsAgainAfterAnAnswer) {
    ReconnectSchedule s;
    s.reset(ReconnectSchedule::Line::tcp);
    int64_t now = 5000;
    EXPECT_EQ(s.poll(now), Step::idle);
    EXPECT_EQ(pausesUntilConnected(s, now, 3, 10), (std::vector<int>{1, 2, 4, 8}));
    // Lost again before anything was answered on the new connection: the pause goes on
    // growing from where it was.
    EXPECT_EQ(pausesUntilConnected(s, now, 2, 10), (std::vector<int>{16, 30, 30}));
    // An answer came over the connection made again: the next loss starts from 1 s.
    s.noteAnswers(11);
    EXPECT_EQ(pausesUntilConnected(s, now, 1, 11), (std::vector<int>{1, 2}));
    // Open starts from the beginning too.
    s.lost(now);
    s.reset(ReconnectSchedule::Line::tcp);
    EXPECT_FALSE(s.active());
    EXPECT_EQ(pausesUntilConnected(s, now, 0, 11), (std::vector<int>{1}));
}

TEST(ReconnectSchedule, ASerialPortIsLookedForEachSecondAndTheCountdownRoundsUp) {
    ReconnectSchedule s;
    s.reset(ReconnectSchedule::Line::serial);
    int64_t now = 0;
    EXPECT_EQ(pausesUntilConnected(s, now, 4, 0), (std::vector<int>{1, 1, 1, 1, 1}));

    s.reset(ReconnectSchedule::Line::tcp);
    s.lost(1000);
    const struct {
        int64_t at;
        Step step;
        int left;
    } countdown[] = {{1000, Step::waiting, 1},
                     {1001, Step::waiting, 1},
                     {1999, Step::waiting, 1},
                     {2000, Step::attemptDue, 0}};
    for (const auto& c : countdown) {
        EXPECT_EQ(s.secondsLeft(c.at), c.left) << c.at;
        EXPECT_EQ(s.poll(c.at), c.step) << c.at;
    }
    s.lost(3000); // a second report of the same loss changes nothing
    EXPECT_EQ(s.poll(3000), Step::attemptRunning);
}

} // namespace
} // namespace tarvolin
