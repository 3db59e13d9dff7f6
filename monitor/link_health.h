// The link's health as the status bar shows it and the debug log records its changes:
// connected; device not answering since hh:mm:ss (n time-outs in a row); connection lost;
// reconnecting in n s. A pure state machine fed with transaction results and the window's
// reconnect steps; times are local seconds since midnight as the clock shows them.
#pragma once

#include <string>

namespace tarvolin {

enum class LinkCondition { closed, connected, notAnswering, lost, reconnecting };

struct LinkHealth {
    LinkCondition condition = LinkCondition::closed;
    int sinceSecondOfDay = 0; // when the device stopped answering
    int timeoutsInRow = 0;
    int reconnectInS = 0;
};

LinkHealth healthOpened();
LinkHealth healthClosed();
LinkHealth healthLost();
LinkHealth healthReconnecting(int inSeconds);
// A transaction's result: a time-out counts towards "not answering", any answer makes the link
// connected again; a failed socket is a lost connection; a cancelled one changes nothing.
LinkHealth healthAfterResult(const LinkHealth& health, int result, int secondOfDay);

// The status bar's text; "" when closed.
std::string healthText(const LinkHealth& health);
// The debug log's line for a change: one per change of condition, none for a count going up
// or a reconnect countdown ticking down.
bool healthChanged(const LinkHealth& before, const LinkHealth& after);

// Seconds to wait before reconnect attempt n (0-based): 1, 2, 4, 8, 16, 30, 30, …
int reconnectDelayS(int attempt);

} // namespace tarvolin
