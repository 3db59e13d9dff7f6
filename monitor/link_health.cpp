/*
 * Folds transaction results into a small health value and turns that value into status text. The
 * functions keep no state: healthAfterResult takes the old value and returns the next, so the
 * caller has to store it and feed results in order. The values made for an open, a loss or a
 * reconnect have empty file masks, so what was learnt about files ends with the connection.
 */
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

namespace {

constexpr uint8_t readFileRecordCode = 20;

// Files 32 apart share a bit: 4 and 36 both give 1 << 4. The modulo keeps the shift below the
// width of the type.
uint32_t fileBit(uint16_t file) {
    return uint32_t{1} << (file % 32);
}

} // namespace

HealthChannel healthChannelOf(std::span<const uint8_t> request) {
    // Unit, function, byte count, then the first sub-request: reference type, file number.
    if (request.size() < 6 || request[1] != readFileRecordCode) return {};
    return {true, static_cast<uint16_t>(request[4] << 8 | request[5])};
}

LinkHealth healthAfterResult(const LinkHealth& health, ResultCode result, int secondOfDay,
                             HealthChannel channel) {
    if (health.condition == LinkCondition::closed) return health;
    // Zero for anything but a file read, so the mask updates below then change nothing.
    const uint32_t bit = channel.fileRead ? fileBit(channel.file) : 0;
    switch (result) {
    case rcCancelled:
        return health;
    case rcSocketError:
        return healthLost();
    case rcTimeout: {
        LinkHealth next = health;
        // A file the device has not answered is a channel it may not serve: no news about the
        // device while the transactions around it are answered.
        const bool unservedChannel = channel.fileRead && !(health.filesAnswered & bit);
        next.filesSilent |= bit;
        ++next.silentInRow;
        // With three unanswered reads of a file never answered, the first two return here with
        // silentInRow at 1 and 2, and the third falls through to notAnswering. Any other time-out
        // gets there at once.
        if (unservedChannel && health.condition == LinkCondition::connected &&
            next.silentInRow < unservedReadsTolerated)
            return next;
        // Only the first time-out of an outage sets the time; later ones just raise the count.
        if (health.condition != LinkCondition::notAnswering) {
            next.condition = LinkCondition::notAnswering;
            next.sinceSecondOfDay = secondOfDay;
            next.timeoutsInRow = 0;
            next.reconnectInS = 0;
        }
        ++next.timeoutsInRow;
        return next;
    }
    default: {
        // Exceptions and CRC errors land here too, since something did come back. Starting from
        // healthOpened clears both counters, so the masks have to be carried over.
        LinkHealth next = healthOpened();
        next.filesAnswered = health.filesAnswered | bit;
        next.filesSilent = health.filesSilent & ~bit;
        return next;
    }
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

std::string silentChannelsText(const LinkHealth& h) {
    if (h.condition != LinkCondition::connected || h.filesSilent == 0) return "";
    std::string text;
    int count = 0;
    for (int file = 0; file < 32; ++file) {
        if (!(h.filesSilent & fileBit(static_cast<uint16_t>(file)))) continue;
        text += (count++ ? ", " : "") + std::to_string(file);
    }
    return (count == 1 ? "no answer to reads of file " : "no answer to reads of files ") + text;
}

bool healthChanged(const LinkHealth& before, const LinkHealth& after) {
    return before.condition != after.condition;
}

int reconnectDelayS(int attempt) {
    if (attempt < 0) attempt = 0;
    // The cap also bounds the shift: attempt 4 gives 16, attempt 5 and later 30.
    return attempt >= 5 ? 30 : 1 << attempt;
}

} // namespace tarvolin
