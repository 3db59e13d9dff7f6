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
        ResultCode result;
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

// A station that answers the register map but not the reads of a service file it does not
// serve stays "connected", and the status bar names the file; once that file has answered, its
// silence is the device's again. Nothing that is answered in between writes a line.
TEST(LinkHealth, AnUnservedFileIsNoNewsWhileTheDeviceAnswers) {
    const HealthChannel registers{};
    const HealthChannel remote{true, 4};
    const HealthChannel console{true, 1};
    struct Step {
        ResultCode result;
        HealthChannel channel;
        const char* text;
        const char* silent;
    };
    const Step steps[] = {
        {rcTimeout, remote, "connected", "no answer to reads of file 4"},
        {rcOk, registers, "connected", "no answer to reads of file 4"},
        {rcTimeout, remote, "connected", "no answer to reads of file 4"},
        {rcOk, registers, "connected", "no answer to reads of file 4"},
        {rcTimeout, remote, "connected", "no answer to reads of file 4"},
        {rcOk, console, "connected", "no answer to reads of file 4"},
        {rcTimeout, console, "device not answering since 09:00:06 (1 time-out in a row)", ""},
        {rcOk, console, "connected", "no answer to reads of file 4"},
        {rcTimeout, registers, "device not answering since 09:00:08 (1 time-out in a row)", ""},
        {rcTimeout, remote, "device not answering since 09:00:08 (2 time-outs in a row)", ""},
        {rcOk, remote, "connected", ""},
    };
    LinkHealth h = healthOpened();
    int second = 9 * 3600;
    int lines = 0;
    for (const Step& s : steps) {
        const LinkHealth next = healthAfterResult(h, s.result, second++, s.channel);
        EXPECT_EQ(healthText(next), s.text) << "step at second " << second - 1 - 9 * 3600;
        EXPECT_EQ(silentChannelsText(next), s.silent) << "step at second " << second - 1 - 9 * 3600;
        lines += healthChanged(h, next) ? 1 : 0;
        h = next;
    }
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(silentChannelsText(healthAfterResult(h, rcTimeout, second, console)), "");

    // A station that answers nothing at all is "not answering" even where it is only asked
    // for a file it may not serve, once that has gone on for a few transactions.
    LinkHealth silent = healthOpened();
    for (int i = 1; i < unservedReadsTolerated; ++i)
        silent = healthAfterResult(silent, rcTimeout, 100 + i, remote);
    EXPECT_EQ(healthText(silent), "connected");
    silent = healthAfterResult(silent, rcTimeout, 100 + unservedReadsTolerated, remote);
    EXPECT_EQ(healthText(silent), "device not answering since 00:01:43 (1 time-out in a row)");
}

TEST(LinkHealth, TellsAFileReadFromItsRequest) {
    // Unit 1, Read File Record, 7 bytes, reference type 6, file 0x0104, record 0, 16 words.
    const uint8_t fileRead[] = {1, 20, 7, 6, 1, 4, 0, 0, 0, 16};
    const uint8_t registerRead[] = {1, 4, 0, 0, 0, 10};
    const uint8_t fileWrite[] = {1, 21, 9, 6, 0, 4, 0, 0, 0, 1, 0, 0};
    EXPECT_TRUE(healthChannelOf(fileRead).fileRead);
    EXPECT_EQ(healthChannelOf(fileRead).file, 0x0104);
    EXPECT_FALSE(healthChannelOf(registerRead).fileRead);
    EXPECT_FALSE(healthChannelOf(fileWrite).fileRead);
    EXPECT_FALSE(healthChannelOf(std::span<const uint8_t>(fileRead, 4)).fileRead);
}

TEST(LinkHealth, BacksOffUpToThirtySeconds) {
    const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int attempt = 0; attempt < 8; ++attempt)
        EXPECT_EQ(reconnectDelayS(attempt), expected[attempt]) << attempt;
    EXPECT_EQ(reconnectDelayS(1000), 30);
}

} // namespace
} // namespace tarvolin
