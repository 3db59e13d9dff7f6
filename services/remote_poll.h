// Collection of remote responses. After a command the tick reads the response file at the fast
// interval until it has stayed empty for a while; every response prolongs the run.
//
// Idle: remotePollCount 0, the normal interval, reads only while AutoRecv is on.
// Collecting: remotePollCount 1..8, the fast interval. A sent command enters it with 8, a
// response (re)enters it with 5, and the empty read that counts down to 0 returns to Idle.
#pragma once

#include "comm/result_codes.h"

#include "services/file_record.h"

#include <QString>

#include <optional>

namespace tarvolin {

constexpr int kNormalIntervalMs = 500;
constexpr int kFastIntervalMs = 100;
constexpr int kRemotePollAfterSend = 8;
constexpr int kRemotePollAfterResponse = 5;

// What a send or a response read changes.
struct RemotePollStep {
    int remotePollCount = 0;
    std::optional<int> intervalMs;    // new timer interval, if it changes
    bool showRecord = false;          // the reply's record is to be shown (remote_response.h)
    std::optional<QString> debugLine; // for the debug log
};

// Whether this tick reads the response file at all.
bool remotePollDue(int remotePollCount, bool autoRecv);

// After the command record was written with writeResult.
RemotePollStep remoteSendStep(int remotePollCount, ResultCode writeResult);

// After the tick's read of the response file. Reads made only because of AutoRecv report
// nothing; a busy device and an empty answer are never reported.
RemotePollStep remotePollStep(int remotePollCount, const FileRecordReply& reply);

} // namespace tarvolin
