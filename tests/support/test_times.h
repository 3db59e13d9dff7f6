// Time-outs for tests that wait them out: short, so that a time-out path takes milliseconds,
// and still long enough for a loaded machine, or a sanitizer build, to answer in time where a
// test wants an answer. The program itself always runs with the defaults.
#pragma once

#include "comm/protocol_times.h"

namespace tarvolin::test {

inline constexpr ProtocolTimes testTimes{
    .rtuAnswerMs = 150, .quietLimitMs = 150, .tcpAnswerMs = 250, .connectMs = 500};

} // namespace tarvolin::test
