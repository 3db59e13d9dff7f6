/*
 * Decides when the next reconnect attempt is due; the caller does the connecting. lost arms the
 * timer, poll hands out the attempt, and attemptEnded disarms it or sets the next wait. Until
 * attemptEnded is called, poll stays at attemptRunning.
 */
#include "reconnect_schedule.h"

#include "link_health.h"

namespace tarvolin {

void ReconnectSchedule::reset(Line line) {
    *this = {};
    line_ = line;
}

int ReconnectSchedule::delayS(int attempt) const {
    return line_ == Line::tcp ? reconnectDelayS(attempt) : 1;
}

void ReconnectSchedule::lost(int64_t nowMs) {
    // A repeated report must not push back the due time or forget a running attempt.
    if (active_) return;
    active_ = true;
    attemptRunning_ = false;
    attempt_ = carriedAttempts_;
    dueMs_ = nowMs + 1000LL * delayS(attempt_);
}

ReconnectSchedule::Step ReconnectSchedule::poll(int64_t nowMs) {
    if (!active_) return Step::idle;
    if (attemptRunning_) return Step::attemptRunning;
    if (nowMs < dueMs_) return Step::waiting;
    attemptRunning_ = true;
    return Step::attemptDue;
}

int ReconnectSchedule::secondsLeft(int64_t nowMs) const {
    if (!active_ || attemptRunning_ || nowMs >= dueMs_) return 0;
    return static_cast<int>((dueMs_ - nowMs + 999) / 1000);
}

void ReconnectSchedule::attemptEnded(bool connected, int64_t nowMs, uint64_t answersEver) {
    if (!active_) return;
    attemptRunning_ = false;
    if (connected) {
        // Connected on attempt 0 and lost without an answer, a tcp line starts again at attempt 1
        // and waits 2 s.
        carriedAttempts_ = attempt_ + 1;
        answersAtReconnect_ = answersEver;
        active_ = false;
        return;
    }
    ++attempt_;
    dueMs_ = nowMs + 1000LL * delayS(attempt_);
}

void ReconnectSchedule::noteAnswers(uint64_t answersEver) {
    if (carriedAttempts_ > 0 && answersEver > answersAtReconnect_) carriedAttempts_ = 0;
}

} // namespace tarvolin
