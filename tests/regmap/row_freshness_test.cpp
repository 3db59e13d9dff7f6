#include <gtest/gtest.h>

#include "regmap/row_freshness.h"

#include <utility>
#include <vector>

namespace tarvolin {
namespace {

TEST(RowFreshness, RowsGoStaleAfterTenSecondsOrAFailedPollAndComeBackWhenRead) {
    RowFreshness f;
    f.reset(6);
    const int64_t epoch = 1'700'000'000'000; // the wall clock, for the snapshot's read times
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    const auto refresh = [&](int64_t now) {
        runs.clear();
        f.refresh(now, [&](std::size_t first, std::size_t last) { runs.emplace_back(first, last); });
    };
    f.noteRead(0, 4, 1000, epoch + 1000);
    refresh(11000);
    EXPECT_TRUE(runs.empty()); // exactly ten seconds is not older than ten seconds
    EXPECT_EQ(f.ageText(2, 11000), "Read 10 s ago");
    EXPECT_EQ(f.ageText(5, 11000), ""); // never polled: nothing to say, not greyed
    refresh(11001);
    EXPECT_EQ(runs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}}));
    f.noteRead(1, 3, 12000, epoch + 12000);
    f.noteFailed(4, 6, -1);
    refresh(12000);
    // Rows 1 and 2 are fresh again; 4 and 5 failed (5 was never read).
    EXPECT_EQ(runs, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {4, 5}}));
    EXPECT_TRUE(f.stale(0) && !f.stale(1) && !f.stale(2) && f.stale(3) && f.stale(4) && f.stale(5));
    EXPECT_EQ(f.ageText(4, 15500), "Last poll failed; never read");
    f.noteRead(4, 5, 16000, epoch + 16000);
    f.noteFailed(4, 5, 5);
    EXPECT_EQ(f.ageText(4, 19500), "Last poll failed; read 3 s ago");
    // What a snapshot keeps: the last result, and the wall-clock time of the last good read.
    const std::vector<std::pair<int, int64_t>> kept = {
        {0, epoch + 1000}, {0, epoch + 12000}, {0, epoch + 12000},
        {0, epoch + 1000}, {5, epoch + 16000}, {-1, 0}};
    for (std::size_t r = 0; r < kept.size(); ++r)
        EXPECT_EQ(std::make_pair(f.lastResult(r), f.readTimes()[r]), kept[r]) << "row " << r;
    EXPECT_EQ(f.lastResult(99), kNotRead);
    // A plan beyond the rows (a grid rebuilt smaller) touches nothing out of range.
    f.noteRead(4, 99, 20000, epoch + 20000);
    f.noteFailed(5, 99, -2);
    EXPECT_FALSE(f.stale(99));
}

} // namespace
} // namespace tarvolin
