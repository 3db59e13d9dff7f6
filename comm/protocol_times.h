// How long the link waits for the device and for the line. The defaults are the line's own and
// are what the program always runs with; a test of a time-out path sets shorter ones, so that
// it takes milliseconds instead of whole seconds of waiting.
#pragma once

#include <cstdint>

namespace tarvolin {

// The whole response must be in within this time of the moment the request has left the line
// (its time on the wire worked out from the baud rate and its length), or of the receive call if
// that comes later.
constexpr uint32_t rtuTimeoutMs = 375;
// A line that never falls quiet is given up on after this long, and the frame goes out; the
// time counts from when a frame of ours that is still leaving the line has left it.
constexpr uint32_t quietWaitLimitMs = 375;
// A Modbus TCP answer, or an RTU answer through a serial device server.
constexpr uint32_t tcpTimeoutMs = 1000;
// A TCP connect that is neither made nor refused.
constexpr uint32_t tcpConnectTimeoutMs = 5000;

struct ProtocolTimes {
    uint32_t rtuAnswerMs = rtuTimeoutMs;
    uint32_t quietLimitMs = quietWaitLimitMs;
    uint32_t tcpAnswerMs = tcpTimeoutMs;
    uint32_t connectMs = tcpConnectTimeoutMs;
};

} // namespace tarvolin
