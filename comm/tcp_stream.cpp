#include "tcp_stream.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bounded_write.h"
#include "cancel.h"
#include "clock.h"

namespace tarvolin {

namespace {

constexpr uint32_t writeTimeoutMs = 1000;

} // namespace

void TcpStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int TcpStream::write(const uint8_t* bytes, int count) {
    if (fd_ < 0 || bytes == nullptr || count <= 0) return 0;
    // A server that has gone shows in the receive that follows: the write's failure says
    // nothing more.
    int error = 0;
    return writeWithin(fd_, bytes, count, writeTimeoutMs, canceller_, true, &error);
}

// One read of what has arrived; the end of the stream or a reset ends it for good.
StreamRead TcpStream::receive(uint8_t* area, size_t size) {
    using Outcome = StreamRead::Outcome;
    const ssize_t n = recv(fd_, area, size, MSG_DONTWAIT);
    if (n > 0) return {Outcome::bytes, static_cast<size_t>(n)};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return {};
    ended_ = true;
    return {Outcome::ended, 0};
}

StreamRead TcpStream::read(uint8_t* area, size_t size, uint64_t deadlineUs) {
    using Outcome = StreamRead::Outcome;
    if (ended_) return {Outcome::ended, 0};
    const auto letTimePass = [&] {
        return StreamRead{pauseUntil(deadlineUs, canceller_) ? Outcome::deadline
                                                             : Outcome::cancelled,
                          0};
    };
    if (fd_ < 0 || size == 0) return letTimePass();
    if (tickUs() >= deadlineUs) return receive(area, size);
    for (;;) {
        switch (waitUntil(fd_, POLLIN, deadlineUs, canceller_)) {
        case WaitResult::Cancelled:
            return {Outcome::cancelled, 0};
        case WaitResult::TimedOut:
            return {Outcome::deadline, 0};
        case WaitResult::Failed:
            return letTimePass();
        case WaitResult::Ready:
            break;
        }
        // Readable, or hung up or failed: the read tells which.
        const StreamRead got = receive(area, size);
        if (got.outcome != Outcome::deadline) return got;
    }
}

} // namespace tarvolin
