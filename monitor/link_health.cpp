#include "link_health.h"

#include <cstdio>

#include "comm/result_codes.h"

namespace tarvolin {

LinkHealth healthOpened() {
    return {LinkCondition::connected, 0, 0, 0};
}

LinkHealth healthClosed() {
    return {};
}

LinkHealth healthLost() {
    return {LinkCondition::lost, 0, 0, 0};
}

LinkHealth healthReconnecting(int inSeconds) {
    return {LinkCondition::reconnecting, 0, 0, inSeconds};
}

LinkHealth healthAfterResult(const LinkHealth& health, int result, int secondOfDay) {
    if (health.condition == LinkCondition::closed) return health;
    switch (result) {
    case rcCancelled:
        return health;
    case rcSocketError:
        return healthLost();
    case rcTimeout: {
        LinkHealth next = health;
        if (health.condition != LinkCondition::notAnswering) {
            next = {LinkCondition::notAnswering, secondOfDay, 0, 0};
        }
        ++next.timeoutsInRow;
        return next;
    }
    default:
        return healthOpened();
    }
}

std::string healthText(const LinkHealth& h) {
    char text[96];
    switch (h.condition) {
    case LinkCondition::closed:
        return "";
    case LinkCondition::connected:
        return "connected";
    case LinkCondition::notAnswering:
        std::snprintf(text, sizeof text,
                      "device not answering since %02d:%02d:%02d (%d time-out%s in a row)",
                      h.sinceSecondOfDay / 3600, h.sinceSecondOfDay / 60 % 60,
                      h.sinceSecondOfDay % 60, h.timeoutsInRow, h.timeoutsInRow == 1 ? "" : "s");
        return text;
    case LinkCondition::lost:
        return "connection lost";
    case LinkCondition::reconnecting:
        std::snprintf(text, sizeof text, "reconnecting in %d s", h.reconnectInS);
        return text;
    }
    return "";
}

bool healthChanged(const LinkHealth& before, const LinkHealth& after) {
    return before.condition != after.condition;
}

int reconnectDelayS(int attempt) {
    if (attempt < 0) attempt = 0;
    return attempt >= 5 ? 30 : 1 << attempt;
}

} // namespace tarvolin
