/*
 * Paces the polling for remote responses. Each step takes the current countdown and a transaction
 * result and returns the new countdown, any timer change and what to show; nothing is kept here
 * between calls.
 */
#include "services/remote_poll.h"

#include "comm/result_codes.h"
#include "services/debug_texts.h"

namespace tarvolin {

bool remotePollDue(int remotePollCount, bool autoRecv) {
    return remotePollCount != 0 || autoRecv;
}

RemotePollStep remoteSendStep(int remotePollCount, ResultCode writeResult) {
    if (writeResult != rcOk)
        return {remotePollCount, std::nullopt, false, remoteWriteErrorText(writeResult)};
    return {kRemotePollAfterSend, kFastIntervalMs, false, std::nullopt};
}

RemotePollStep remotePollStep(int remotePollCount, const FileRecordReply& reply) {
    RemotePollStep step;
    if (reply.result == rcOk && reply.byteCount != 0) {
        step.remotePollCount = kRemotePollAfterResponse;
        step.intervalMs = kFastIntervalMs;
        step.showRecord = !reply.record().empty();
        return step;
    }
    step.remotePollCount = remotePollCount;
    // Returning at zero keeps the countdown from going negative; failed reads then leave no debug
    // line.
    if (remotePollCount == 0) return step;
    // The step from 1 to 0 restores the normal interval.
    if (--step.remotePollCount == 0) step.intervalMs = kNormalIntervalMs;
    if (reply.result != rcOk && reply.result != rcBusy)
        step.debugLine = consoleReadErrorText(reply.result);
    return step;
}

} // namespace tarvolin
