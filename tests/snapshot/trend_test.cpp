/*
 * Checks the number plotted for a row's raw value, type by type, and how TrendHistory drops old
 * points as new ones arrive.
 */
#include "snapshot/trend.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

struct ValueCase {
    unsigned type;
    int32_t value;
    double number;
};

// One-register types use the low 16 bits only: 0x0001FB1E reads as 0xFB1E, which is -1250 and thus
// -12.5.
const ValueCase kValues[] = {
    {vtUnsigned, -1, 65535},
    {vtSigned, -1, -1},
    {vtCenti, -1250, -12.5},
    {vtCenti, int32_t(0x0001FB1E), -12.5},
    {vtMilli, 1500, 1.5},
    {vtCounter, -1, 4294967295.0},
    {vtSerial, 0x30000001, 805306369},
    {vtHex, 0x1F, 31},
    {vtDate, 8445, 8445},
};

TEST(Trend, ARowsValueIsTheNumberTheGridShows) {
    for (const ValueCase& c : kValues)
        EXPECT_DOUBLE_EQ(trendValue(c.type, c.value), c.number) << c.type << " " << c.value;
}

TEST(Trend, PointsOlderThanAnHourBeforeTheNewestAreDropped) {
    TrendHistory h;
    EXPECT_EQ(h.add(0, 1), 0u);
    EXPECT_EQ(h.add(1000, 2), 0u);
    EXPECT_EQ(h.add(kTrendSpanMs, 3), 0u); // the first is exactly an hour old: kept
    EXPECT_EQ(h.add(kTrendSpanMs + 1000, 4), 1u);
    ASSERT_EQ(h.points().size(), 3u);
    EXPECT_EQ(h.points().front().ms, 1000);
    // add() returns how many points it dropped; here all three older ones go.
    EXPECT_EQ(h.add(3 * kTrendSpanMs, 5), 3u);
    EXPECT_EQ(h.points().size(), 1u);
}

} // namespace
} // namespace tarvolin
