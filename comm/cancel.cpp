/*
 * Pairs an atomic flag with an eventfd: the flag says whether a cancel stands, the descriptor
 * wakes a poll that is already asleep. waitForEvents does a single ppoll over both descriptors,
 * and waitUntil repeats it until the deadline has come. A pause with a usable canceller takes the
 * same way with descriptor -1, which poll ignores.
 */
#include "cancel.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "clock.h"

namespace tarvolin {

Canceller::Canceller() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Canceller::~Canceller() {
    if (fd_ >= 0) close(fd_);
}

void Canceller::cancel() {
    // The flag is set before the descriptor: a waiter woken the other way round could find no
    // cancel and report TimedOut.
    cancelled_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

void Canceller::reset() {
    cancelled_.store(false, std::memory_order_release);
    uint64_t count = 0;
    // One read takes the count to zero however many cancels added to it; being non-blocking, it
    // returns at once when there was none.
    if (fd_ >= 0) (void)!read(fd_, &count, sizeof count);
}

namespace {

timespec asTimespec(uint64_t us) {
    return {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
}

} // namespace

WaitResult waitForEvents(int fd, short events, uint64_t timeoutUs, const Canceller* canceller,
                         short* revents) {
    if (canceller && canceller->cancelled()) return WaitResult::Cancelled;
    pollfd fds[2] = {{fd, events, 0}, {canceller ? canceller->fd() : -1, POLLIN, 0}};
    const timespec ts = asTimespec(timeoutUs);
    const int n = ppoll(fds, 2, &ts, nullptr);
    // Looked at again after the poll, so a cancel wins over events that came during the same wait.
    if (canceller && canceller->cancelled()) return WaitResult::Cancelled;
    // A signal counts as TimedOut although time may be left; waitUntil relies on this to go round
    // again.
    if (n < 0) return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
    if (revents) *revents = fds[0].revents;
    if (n > 0 && fds[0].revents != 0) return WaitResult::Ready;
    return WaitResult::TimedOut;
}

bool pauseUnlessCancelled(uint64_t timeoutUs, const Canceller* canceller) {
    if (!canceller || canceller->fd() < 0) {
        const timespec ts = asTimespec(timeoutUs);
        nanosleep(&ts, nullptr);
        return true;
    }
    return waitForEvents(-1, 0, timeoutUs, canceller) != WaitResult::Cancelled;
}

WaitResult waitUntil(int fd, short events, uint64_t deadlineUs, const Canceller* canceller,
                     short* revents) {
    for (;;) {
        const uint64_t nowUs = tickUs();
        // Tested before the subtraction below, which would wrap for a deadline already past.
        if (nowUs >= deadlineUs)
            return canceller && canceller->cancelled() ? WaitResult::Cancelled
                                                       : WaitResult::TimedOut;
        const WaitResult waited =
            waitForEvents(fd, events, deadlineUs - nowUs, canceller, revents);
        if (waited != WaitResult::TimedOut) return waited;
    }
}

bool pauseUntil(uint64_t deadlineUs, const Canceller* canceller) {
    return waitUntil(-1, 0, deadlineUs, canceller) != WaitResult::Cancelled;
}

} // namespace tarvolin
