// Ends the engine's waits from another thread. Every wait of the engine (the quiet line, the
// answer, the connect, a pause between tries) polls this descriptor beside its own, so a
// cancel takes effect at once instead of after the wait's time-out.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarvolin {

class Canceller {
public:
    Canceller();
    ~Canceller();
    Canceller(const Canceller&) = delete;
    Canceller& operator=(const Canceller&) = delete;

    // Any thread. Every wait, the one in progress and each one after, ends until reset().
    void cancel();
    // Waits after this run their course again.
    void reset();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Readable while cancelled.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::atomic<bool> cancelled_{false};
};

enum class WaitResult { Ready, TimedOut, Cancelled, Failed };

// Waits at most timeoutUs for events on fd, or for the canceller (which may be null).
// Ready also when fd reports an error or a hang-up; revents, when given, tells which.
WaitResult waitForEvents(int fd, short events, uint64_t timeoutUs, const Canceller* canceller,
                         short* revents = nullptr);

// Lets timeoutUs pass unless cancelled first; false when cancelled.
bool pauseUnlessCancelled(uint64_t timeoutUs, const Canceller* canceller);

// As waitForEvents, until deadlineUs on the steady clock of tickUs() (clock.h): a wait cut short
// by a signal goes on, so TimedOut means that the deadline has come.
WaitResult waitUntil(int fd, short events, uint64_t deadlineUs, const Canceller* canceller,
                     short* revents = nullptr);

// Lets the time until deadlineUs pass unless cancelled first; false when cancelled.
bool pauseUntil(uint64_t deadlineUs, const Canceller* canceller);

} // namespace tarvolin
