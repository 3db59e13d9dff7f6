/*
 * Translates a frame heard on a monitored line into a traffic event. listenedEvent takes the
 * verdict from listenedResult, then fills in direction, request and timing. The event only views
 * the bytes, so the buffers behind both arguments must outlive it.
 */
#include "listened_event.h"

#include <algorithm>

#include "comm/function_codes.h"

namespace tarvolin {

namespace {

constexpr uint8_t kBusyCode = 6;
constexpr size_t kCrcBytes = 2;

// Address and PDU: the frame without its CRC.
std::span<const uint8_t> withoutCrc(std::span<const uint8_t> frame) {
    // A frame shorter than its CRC gives an empty span; the bare subtraction would wrap.
    return frame.first(frame.size() >= kCrcBytes ? frame.size() - kCrcBytes : 0);
}

ResultCode answerResult(const SplitFrame& frame) {
    if (!frame.crcOk) return rcCrcError;
    const auto& b = frame.bytes;
    // Tested before asAsked, so an exception is reported as one whatever that flag says.
    if (b.size() >= 3 && (b[1] & fcExceptionFlag)) return b[2] == kBusyCode ? rcBusy : rcException;
    return frame.asAsked ? rcOk : rcWrongResponse;
}

} // namespace

ResultCode listenedResult(const SplitFrame& frame) {
    switch (frame.kind) {
    case SplitKind::request:
        return rcOk;
    case SplitKind::answer:
        return answerResult(frame);
    case SplitKind::noAnswer:
        return rcTimeout;
    case SplitKind::garbage:
        return rcWrongResponse;
    }
    return rcWrongResponse;
}

TrafficEvent listenedEvent(const SplitFrame& frame, std::span<const uint8_t> requestFrame,
                           uint64_t wallUs) {
    TrafficEvent event;
    event.framing = Framing::rtu;
    event.wallUs = wallUs;
    event.result = listenedResult(frame);
    event.bytes = frame.bytes;
    if (frame.kind == SplitKind::request) {
        event.direction = TrafficEvent::Direction::request;
        event.request = withoutCrc(frame.bytes);
        return event;
    }
    event.direction = TrafficEvent::Direction::answer;
    event.lastOfTransaction = true;
    event.request = withoutCrc(requestFrame);
    // Clamped because a plain cast would wrap: 4294967297 would become 1.
    event.roundTripUs = static_cast<uint32_t>(std::min<uint64_t>(frame.roundTripUs, UINT32_MAX));
    return event;
}

} // namespace tarvolin
