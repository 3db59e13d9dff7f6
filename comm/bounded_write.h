// The write of a frame to a descriptor that may be full for a while: a serial port whose line
// is slow or stopped, or a socket whose peer does not read. It waits for room beside the
// canceller, and never longer than its bound in all.
#pragma once

#include <cstdint>

namespace tarvolin {

class Canceller;

// Writes count bytes to the non-blocking descriptor fd, waiting for room at most limitMs in all,
// or until the canceller (which may be null) is cancelled. Returns the bytes written; *error
// learns the errno of a write that failed, 0 when none did. A socket is written with
// MSG_NOSIGNAL: a peer that has gone must end in a failed receive, not in SIGPIPE.
int writeWithin(int fd, const uint8_t* bytes, int count, uint32_t limitMs,
                const Canceller* canceller, bool socket, int* error);

} // namespace tarvolin
