#include "tcp_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "byte_order.h"
#include "cancel.h"
#include "clock.h"
#include "mbap.h"
#include "result_codes.h"

namespace tarvolin {

namespace {

// A station simulator or gateway on this machine answers within tens of microseconds. Looking
// for the answer that long before sleeping spares the wake-up of an idle core, which costs
// about as much again; the yield lets a peer on this same core run meanwhile. An answer from
// the network proper takes milliseconds and finds the receive asleep, as before.
constexpr uint64_t answerLookUs = 40;

void setOption(int fd, int level, int name) {
    int one = 1;
    (void)setsockopt(fd, level, name, &one, sizeof one);
}

bool waitWritable(int fd, uint32_t timeoutMs, const Canceller* canceller) {
    const uint32_t start = tickMs();
    for (;;) {
        const uint32_t elapsed = tickMs() - start;
        if (elapsed >= timeoutMs) return false;
        switch (waitForEvents(fd, POLLOUT, uint64_t{timeoutMs - elapsed} * 1000, canceller)) {
        case WaitResult::Ready:
            return true;
        case WaitResult::TimedOut:
            continue;
        case WaitResult::Cancelled:
        case WaitResult::Failed:
            return false;
        }
    }
}

} // namespace

// Bytes of the answer that came within answerLookUs; -1 with errno EAGAIN when none did.
ssize_t TcpConnection::lookForAnswer(uint8_t* area, size_t size) {
    const uint64_t until = tickUs() + answerLookUs;
    for (;;) {
        const ssize_t n = recv(socket_, area, size, MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
        if (tickUs() >= until) return n;
        sched_yield();
    }
}

bool parseTcpAddress(const char* text, uint32_t& address, uint16_t& port) {
    if (text == nullptr) return false;
    std::string host(text);
    port = modbusTcpPort;
    const size_t colon = host.find(':');
    if (colon != std::string::npos) {
        const std::string digits = host.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long value = std::stoul(digits);
        if (value < 1 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
        host.resize(colon);
    }
    // Dotted decimal only: no host names are looked up.
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
    address = parsed.s_addr;
    return true;
}

int connectTcpSocket(const char* address, const Canceller* canceller, uint32_t connectMs) {
    uint32_t host = 0;
    uint16_t port = 0;
    if (!parseTcpAddress(address, host, port)) return -1;

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return -1;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = host;

    // Non-blocking connect: wait for the socket to become writable, then ask it whether
    // the connection was made or refused.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        int error = errno;
        if (error == EINPROGRESS && waitWritable(fd, connectMs, canceller)) {
            socklen_t size = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        }
        if (error != 0) {
            ::close(fd);
            return -1;
        }
    }
    // Each small request leaves at once instead of waiting to be coalesced.
    setOption(fd, IPPROTO_TCP, TCP_NODELAY);
    setOption(fd, SOL_SOCKET, SO_REUSEADDR);
    return fd;
}

int TcpConnection::tcpConnect(const char* address) {
    tcpClose();
    lost_ = false;
    const int fd = connectTcpSocket(address, canceller_, times_.connectMs);
    if (fd < 0) return 0;
    // The socket stays non-blocking: a receive waits in poll(), beside the canceller, so that
    // Close and quit never wait for a silent device; sends never wait.
    socket_ = fd;
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) local = {};
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) peer = {};
    endpoints_ = {ntohl(local.sin_addr.s_addr), ntohs(local.sin_port), ntohl(peer.sin_addr.s_addr),
                  ntohs(peer.sin_port)};
    return 1;
}

int TcpConnection::tcpClose() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    return 1;
}

int TcpConnection::tcpSend(const uint8_t* frame, unsigned length) {
    uint8_t area[mbapHeaderSize + maxTcpFrame];
    if (length > maxTcpFrame || (length > 0 && frame == nullptr)) return -1;
    const auto id = static_cast<uint16_t>(transactionId() + 1);
    setTransactionId(id);
    const size_t total = buildMbapRequest(area, id, frame, length);
    capture_.noteSent(area, total);
    // The device may have gone; that must end in a failed receive, not in SIGPIPE.
    return static_cast<int>(send(socket_, area, total, MSG_NOSIGNAL | MSG_DONTWAIT));
}

ResultCode TcpConnection::tcpReceiveInto(uint8_t* buffer, size_t capacity, uint8_t address,
                                  uint8_t functionCode, uint16_t* byteCountOut,
                                  AnswerReceived* receivedOut) {
    if (socket_ < 0) return rcSocketError;
    const auto failed = [this] {
        lost_ = true;
        return rcSocketError;
    };
    uint8_t area[tcpReceiveArea];
    size_t count = 0;
    const uint32_t start = tickMs();
    // The first wait is a short look: the whole answer of a device on this machine usually
    // comes with it. Then, and for whatever follows (the rest of a split answer, or the right
    // one after a late one), the answer is waited for until the time-out is up.
    bool firstLook = true;
    for (;;) {
        ssize_t n = -1;
        errno = EAGAIN;
        if (firstLook) {
            firstLook = false;
            n = lookForAnswer(area + count, sizeof area - count);
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const uint32_t elapsed = tickMs() - start;
            if (elapsed > times_.tcpAnswerMs) return rcTimeout;
            const WaitResult waited = waitForEvents(
                socket_, POLLIN, uint64_t{times_.tcpAnswerMs - elapsed + 1} * 1000, canceller_);
            if (waited == WaitResult::Cancelled) return rcCancelled;
            if (waited == WaitResult::Failed) return failed();
            n = recv(socket_, area + count, sizeof area - count, MSG_DONTWAIT);
        }
        if (n > 0) {
            capture_.noteAnswerBytes(area + count, static_cast<size_t>(n));
            count += static_cast<size_t>(n);
            const MbapVerdict v =
                classifyMbapResponse(area, count, transactionId(), address, functionCode);
            if (v.kind == MbapVerdict::Kind::done) {
                if (v.result != rcOk) return v.result;
                if (buffer) {
                    if (v.dataLength > capacity) return rcWrongResponse;
                    std::memcpy(buffer, area + v.dataOffset, v.dataLength);
                }
                if (byteCountOut) *byteCountOut = static_cast<uint16_t>(v.dataLength);
                if (receivedOut) *receivedOut = {area[v.dataOffset - 1], v.dataLength};
                return rcOk;
            }
            // A late answer to an earlier attempt goes, with whatever came along with it.
            if (v.kind == MbapVerdict::Kind::stale) {
                count = 0;
                capture_.dropAnswer();
            }
            // A complete header caps the frame at the area's size, so a full area is decided.
            if (count == sizeof area) return rcWrongResponse;
            if (tickMs() - start > times_.tcpAnswerMs) return rcTimeout;
            continue;
        }
        // The device closed the connection: no answer can come any more.
        if (n == 0) return failed();
        if (errno == EINTR) continue;
        // A wait that ended without bytes.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return failed();
        if (tickMs() - start > times_.tcpAnswerMs) return rcTimeout;
    }
}

ResultCode TcpConnection::receiveFrame(uint8_t /*unit*/, uint8_t /*functionCode*/,
                                       std::vector<uint8_t>& frame) {
    frame.clear();
    if (socket_ < 0) return rcSocketError;
    uint8_t area[tcpReceiveArea];
    size_t count = 0;
    const uint32_t start = tickMs();
    for (;;) {
        // A whole header tells the frame's length; an answer to an earlier request goes.
        while (count >= mbapHeaderSize) {
            const size_t length = getBe16(area + 4);
            if (length < 2 || mbapHeaderSize + length > sizeof area) {
                frame.assign(area + std::min(count, mbapHeaderSize), area + count);
                return rcOk;
            }
            const size_t total = mbapHeaderSize + length;
            if (count < total) break;
            if (getBe16(area) == transactionId()) {
                frame.assign(area + mbapHeaderSize, area + total);
                return rcOk;
            }
            std::memmove(area, area + total, count - total);
            count -= total;
            capture_.dropAnswer();
        }
        const uint32_t elapsed = tickMs() - start;
        if (elapsed > times_.tcpAnswerMs) return rcTimeout;
        const WaitResult waited = waitForEvents(
            socket_, POLLIN, uint64_t{times_.tcpAnswerMs - elapsed + 1} * 1000, canceller_);
        if (waited == WaitResult::Cancelled) return rcCancelled;
        if (waited == WaitResult::Failed) {
            lost_ = true;
            return rcSocketError;
        }
        const ssize_t n = recv(socket_, area + count, sizeof area - count, MSG_DONTWAIT);
        if (n > 0) {
            capture_.noteAnswerBytes(area + count, static_cast<size_t>(n));
            count += static_cast<size_t>(n);
        } else if (n == 0) {
            lost_ = true;
            return rcSocketError;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            lost_ = true;
            return rcSocketError;
        }
    }
}

ResultCode TcpConnection::tcpReceive(uint8_t* buffer, int /*expectedLength*/, uint8_t address,
                              uint8_t functionCode, uint16_t* byteCountOut) {
    return tcpReceiveInto(buffer, tcpReceiveArea - mbapHeaderSize - 3, address, functionCode,
                          byteCountOut);
}

} // namespace tarvolin
