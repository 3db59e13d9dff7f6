// The link's health as the status bar shows it and the debug log records its changes:
// connected; device not answering since hh:mm:ss (n time-outs in a row); connection lost;
// reconnecting in n s. A pure state machine fed with transaction results and the window's
// reconnect steps; times are local seconds since midnight as the clock shows them.
//
// It judges whole transactions, after their retries: a frame lost and sent again is no news.
// And it judges the device as a whole: a station may not serve a service file at all (remote
// responses, console, log, FIFO) and leave its reads unanswered for ever, while it answers
// everything else; such a channel is named on the status bar, but the device is "not
// answering" only when nothing it serves answers any more.
#pragma once

#include "comm/result_codes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarvolin {

enum class LinkCondition { closed, connected, notAnswering, lost, reconnecting };

struct LinkHealth {
    LinkCondition condition = LinkCondition::closed;
    int sinceSecondOfDay = 0; // when the device stopped answering
    int timeoutsInRow = 0;
    int reconnectInS = 0;
    // Transactions gone unanswered since the last answer, whatever they asked.
    int silentInRow = 0;
    // Files (by number, bit n % 32) whose reads have been answered since the last open, and
    // those whose last read went unanswered.
    uint32_t filesAnswered = 0;
    uint32_t filesSilent = 0;
};

// What a transaction was about: a read of a service file (Read File Record, with its file
// number) or anything else the device is asked.
struct HealthChannel {
    bool fileRead = false;
    uint16_t file = 0;
};
// From the request's unit address and PDU, as the traffic tap hands them over.
HealthChannel healthChannelOf(std::span<const uint8_t> request);

LinkHealth healthOpened();
LinkHealth healthClosed();
LinkHealth healthLost();
LinkHealth healthReconnecting(int inSeconds);
// A transaction's result, after its retries: any answer makes the link connected again; a
// time-out makes the device "not answering", unless it is the read of a file that has not
// answered since the open and fewer than unservedReadsTolerated transactions in a row have gone
// unanswered; a failed socket is a lost connection; a cancelled one changes nothing.
constexpr int unservedReadsTolerated = 3;
LinkHealth healthAfterResult(const LinkHealth& health, ResultCode result, int secondOfDay,
                             HealthChannel channel = {});

// The status bar's text; "" when closed.
std::string healthText(const LinkHealth& health);
// The service files whose reads go unanswered while the device answers, for the status bar:
// "no answer to reads of file 4", or "" when there are none.
std::string silentChannelsText(const LinkHealth& health);
// The debug log's line for a change: one per change of condition, none for a count going up
// or a reconnect countdown ticking down.
bool healthChanged(const LinkHealth& before, const LinkHealth& after);

// Seconds to wait before reconnect attempt n (0-based): 1, 2, 4, 8, 16, 30, 30, …
int reconnectDelayS(int attempt);

} // namespace tarvolin
