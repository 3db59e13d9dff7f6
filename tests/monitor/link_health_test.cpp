#include <gtest/gtest.h>

#include "comm/result_codes.h"
#include "monitor/link_health.h"

namespace tarvolin {
namespace {

TEST(LinkHealth, FollowsTheResultsAndLogsOnlyChangesOfCondition) {
    const int nine = 9 * 3600 + 5 * 60 + 7;
    LinkHealth h = healthOpened();
    EXPECT_EQ(healthText(h), "connected");
    struct Step {
        int result;
        const char* text;
        bool logged;
    };
    const Step steps[] = {
        {rcOk, "connected", false},
        {rcTimeout, "device not answering since 09:05:08 (1 time-out in a row)", true},
        {rcTimeout, "device not answering since 09:05:08 (2 time-outs in a row)", false},
        {rcCancelled, "device not answering since 09:05:08 (2 time-outs in a row)", false},
        {rcException, "connected", true}, // an exception is an answer
        {rcCrcError, "connected", false},
        {rcSocketError, "connection lost", true},
    };
    int second = nine;
    for (const Step& s : steps) {
        const LinkHealth next = healthAfterResult(h, s.result, second++);
        EXPECT_EQ(healthText(next), s.text) << s.result;
        EXPECT_EQ(healthChanged(h, next), s.logged) << s.text;
        h = next;
    }
    EXPECT_EQ(healthText(healthReconnecting(4)), "reconnecting in 4 s");
    EXPECT_FALSE(healthChanged(healthReconnecting(4), healthReconnecting(3)));
    // A closed link stays closed whatever a late result says.
    EXPECT_EQ(healthText(healthAfterResult(healthClosed(), rcTimeout, nine)), "");
}

TEST(LinkHealth, BacksOffUpToThirtySeconds) {
    const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int attempt = 0; attempt < 8; ++attempt)
        EXPECT_EQ(reconnectDelayS(attempt), expected[attempt]) << attempt;
    EXPECT_EQ(reconnectDelayS(1000), 30);
}

} // namespace
} // namespace tarvolin
