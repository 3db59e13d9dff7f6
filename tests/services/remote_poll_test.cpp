/*
 * Checks the countdown that decides when the remote channel is read and how fast. A successful
 * send starts eight fast reads, a response sets the count to five, and a read without response
 * takes one off until the normal interval returns. The functions keep no state: the caller passes
 * the count in and must store the one each step returns.
 */
#include <gtest/gtest.h>

#include "services/remote_poll.h"

#include <vector>

using namespace tarvolin;

namespace {

FileRecordReply reply(ResultCode result, uint16_t byteCount) {
    // The buffer is static because the reply only views it and would otherwise point at freed
    // memory after the return. It holds zeros, since these cases differ only in result and byte
    // count.
    static const std::vector<uint8_t> buffer(kFileRecordBufferSize, 0);
    return {result, byteCount, buffer};
}

} // namespace

TEST(RemotePoll, WhenTheTickReads) {
    EXPECT_FALSE(remotePollDue(0, false));
    EXPECT_TRUE(remotePollDue(0, true));
    EXPECT_TRUE(remotePollDue(3, false));
}

TEST(RemotePoll, Send) {
    const RemotePollStep ok = remoteSendStep(0, rcOk);
    EXPECT_EQ(ok.remotePollCount, 8);
    EXPECT_EQ(ok.intervalMs, 100);
    EXPECT_FALSE(ok.debugLine);

    // A failed send changes neither count nor interval, so a countdown already running goes on.
    const RemotePollStep failed = remoteSendStep(2, rcTimeout);
    EXPECT_EQ(failed.remotePollCount, 2);
    EXPECT_FALSE(failed.intervalMs);
    EXPECT_EQ(failed.debugLine, "Remote Write Error Result:-1");
}

// A send that is never answered: eight reads, the eighth returns to the normal interval; every
// failed read but a busy one is logged.
TEST(RemotePoll, UnansweredSendRunsEightFastTicks) {
    for (ResultCode result : {rcTimeout, rcBusy, rcOk}) {
        int count = remoteSendStep(0, rcOk).remotePollCount;
        int ticks = 0;
        while (remotePollDue(count, false)) {
            const RemotePollStep step = remotePollStep(count, reply(result, 0));
            ++ticks;
            // The interval is set only on the step that reaches 0; an empty value on the others
            // means the timer is left as it is.
            EXPECT_EQ(step.intervalMs,
                      step.remotePollCount == 0 ? std::optional<int>(500) : std::nullopt);
            EXPECT_EQ(step.debugLine.has_value(), result == rcTimeout) << result;
            EXPECT_FALSE(step.showRecord);
            // Ends the test if the count ever stops falling, which would keep this loop running
            // forever.
            ASSERT_LT(ticks, 100);
            count = step.remotePollCount;
        }
        EXPECT_EQ(ticks, 8) << result;
    }
}

TEST(RemotePoll, ResponsesAndAutoRecv) {
    struct Case {
        const char* name;
        int count;
        ResultCode result;
        uint16_t byteCount;
        int countAfter;
        std::optional<int> interval;
        bool show;
        bool logged;
    };
    // A response gives 5 and 100 ms whatever the count was, even on the last awaited read (1). At
    // count 0 the read came from AutoRecv alone, so a failure is not logged and the count stays at
    // 0. Busy uses up a read, 4 to 3, without a debug line.
    const Case cases[] = {
        {"record bytes", 3, rcOk, 10, 5, 100, true, false},
        {"byte count 2 is a response with nothing to show", 1, rcOk, 2, 5, 100, false, false},
        {"response found by AutoRecv starts collecting", 0, rcOk, 10, 5, 100, true, false},
        {"AutoRecv read that fails is silent", 0, rcTimeout, 0, 0, {}, false, false},
        {"AutoRecv read that is empty", 0, rcOk, 0, 0, {}, false, false},
        {"last awaited read", 1, rcTimeout, 0, 0, 500, false, true},
        {"busy while collecting", 4, rcBusy, 0, 3, {}, false, false},
    };
    for (const auto& c : cases) {
        const RemotePollStep step = remotePollStep(c.count, reply(c.result, c.byteCount));
        EXPECT_EQ(step.remotePollCount, c.countAfter) << c.name;
        EXPECT_EQ(step.intervalMs, c.interval) << c.name;
        EXPECT_EQ(step.showRecord, c.show) << c.name;
        EXPECT_EQ(step.debugLine.has_value(), c.logged) << c.name;
    }
    EXPECT_EQ(remotePollStep(1, reply(rcTimeout, 0)).debugLine, "Console Read Error Result:-1");
}
