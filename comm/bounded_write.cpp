/*
 * Tries the write first and polls only when the descriptor takes nothing, so a write that finds
 * room never looks at the canceller. One start tick bounds the whole loop, and a wait that times
 * out leads to one more try before the elapsed check ends it.
 */
#include "bounded_write.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cancel.h"
#include "clock.h"

namespace tarvolin {

int writeWithin(int fd, const uint8_t* bytes, int count, uint32_t limitMs,
                const Canceller* canceller, bool socket, int* error) {
    *error = 0;
    const uint32_t start = tickMs();
    int written = 0;
    while (written < count) {
        const size_t left = static_cast<size_t>(count - written);
        const ssize_t n = socket ? send(fd, bytes + written, left, MSG_NOSIGNAL)
                                 : ::write(fd, bytes + written, left);
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = errno;
            break;
        }
        // Right across the wrap too: start 0xFFFFFFF0 and a tick of 0x10 give 32.
        const uint32_t elapsed = tickMs() - start;
        if (elapsed >= limitMs) break;
        // The check above keeps the subtraction from going below zero; the product needs 64 bits
        // from 4294968 ms up.
        const WaitResult waited =
            waitForEvents(fd, POLLOUT, uint64_t{limitMs - elapsed} * 1000, canceller);
        if (waited == WaitResult::TimedOut) continue;
        if (waited != WaitResult::Ready) break;
    }
    return written;
}

} // namespace tarvolin
