// When a lost connection is made again. A pure state machine over the steady clock's
// milliseconds, which its caller passes in: the window four times a second, a test as it likes.
//
// A TCP connection is made again after 1, 2, 4, 8, 16, then every 30 s (reconnectDelayS); the
// back-off is carried over to the next loss until an answer has come over a connection made
// again, so that a device that takes every connection and drops it at once is not asked again
// and again each second. A serial port is looked for each second: it comes back when its
// adapter is plugged in.
#pragma once

#include <cstdint>

namespace tarvolin {

class ReconnectSchedule {
public:
    enum class Line { tcp, serial };
    enum class Step {
        idle,           // the connection is not lost
        waiting,        // the next attempt is due later: secondsLeft()
        attemptDue,     // start an attempt now; attemptEnded() follows
        attemptRunning, // an attempt has been started and has not ended
    };

    // Open made the connection (or Close ended it): nothing lost, the back-off from the start.
    void reset(Line line);
    // The connection is lost: the first attempt is due after the back-off carried over.
    void lost(int64_t nowMs);
    // What is due at nowMs. attemptDue is answered once: the attempt counts as running then.
    Step poll(int64_t nowMs);
    // Whole seconds until the next attempt, rounded up; 0 when none is waiting.
    int secondsLeft(int64_t nowMs) const;
    // The attempt ended: connected, or the next one is due after a longer pause.
    // answersEver: the answers the link has had so far, to tell later whether one came over
    // the new connection.
    void attemptEnded(bool connected, int64_t nowMs, uint64_t answersEver);
    // The answers the link has had so far: one more than at the last reconnect, and the next
    // loss starts from the shortest pause again.
    void noteAnswers(uint64_t answersEver);

    bool active() const { return active_; }

private:
    int delayS(int attempt) const;

    Line line_ = Line::tcp;
    bool active_ = false;
    bool attemptRunning_ = false;
    int attempt_ = 0;
    int64_t dueMs_ = 0;
    // Where the back-off of the next loss starts, and the answers at the last reconnect.
    int carriedAttempts_ = 0;
    uint64_t answersAtReconnect_ = 0;
};

} // namespace tarvolin
