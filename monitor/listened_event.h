// What the traffic store gets of a frame a listener heard on a line another master drives: the
// same TrafficEvent the link reports of its own traffic, so that the Traffic page shows, filters,
// counts and saves both alike. The result of an answer is the one the master got from it.
#pragma once

#include <cstdint>
#include <span>

#include "comm/result_codes.h"
#include "comm/traffic.h"
#include "monitor/frame_pairing.h"

namespace tarvolin {

// A request's rcOk; an answer's: rcCrcError for a bad CRC, rcBusy for exception code 6,
// rcException for any other exception, rcWrongResponse for an answer other than the one asked
// for (another length, a write's echo that differs), rcOk otherwise; rcTimeout for an unanswered
// request; rcWrongResponse for garbage.
ResultCode listenedResult(const SplitFrame& frame);

// The event of one frame. requestFrame: the request it belongs to (SplitFrame::pairedSeq) as it
// was on the line, CRC included; empty for none. The event's spans point into frame and
// requestFrame. A request is a request event; everything else is an answer event that ends its
// transaction (an unanswered request one with no bytes, so that the counters count a time-out).
TrafficEvent listenedEvent(const SplitFrame& frame, std::span<const uint8_t> requestFrame,
                           uint64_t wallUs);

} // namespace tarvolin
