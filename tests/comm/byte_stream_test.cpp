// The byte streams under the RTU line at real peers: the serial port on a pseudo-terminal, a TCP
// socket on a loopback connection. Each hands out what arrives, reports a deadline only once it
// has come, ends a wait at once when cancelled, and tells its device gone in its own way: a
// serial port whose device was pulled out lets each wait run its course and learns it from the
// write that fails, a connection that its peer closed or reset ends every read at once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "comm/cancel.h"
#include "comm/clock.h"
#include "comm/serial_port.h"
#include "comm/tcp_client.h"
#include "comm/tcp_stream.h"
#include "support/loopback_listener.h"
#include "support/pty_pair.h"

using namespace tarvolin;
using Bytes = std::vector<uint8_t>;
using Outcome = StreamRead::Outcome;
using Clock = std::chrono::steady_clock;

namespace {

// The far end of a stream: what it can do to the engine's end.
struct Peer {
    std::unique_ptr<ByteStream> stream;
    int fd = -1; // the far end's descriptor
    std::function<void()> goAway;
};

Peer serialPeer(test::PtyPair& pty, const Canceller* canceller) {
    auto port = std::make_unique<SerialPort>(canceller);
    testing::internal::CaptureStdout();
    EXPECT_EQ(port->serialOpen(pty.devicePath().c_str(), 19200, 0), 1);
    testing::internal::GetCapturedStdout();
    return {std::move(port), pty.master(), [&pty] { pty.unplug(); }};
}

// accept()s the stream's connection on listener; resetting sends an RST instead of a FIN.
Peer tcpPeer(int listener, uint16_t port, const Canceller* canceller, bool reset) {
    const int fd = connectTcpSocket(("127.0.0.1:" + std::to_string(port)).c_str(), canceller);
    EXPECT_GE(fd, 0);
    const int far = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(far, 0);
    return {std::make_unique<TcpStream>(fd, canceller), far, [far, reset] {
                if (reset) {
                    const linger abort{1, 0};
                    setsockopt(far, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                }
                close(far);
            }};
}

// Bytes read at the far end, as many as asked or what came within 2 s.
Bytes receiveAtPeer(int fd, size_t count) {
    Bytes got;
    while (got.size() < count) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 2000) <= 0) break;
        uint8_t chunk[64];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

// Reads at the engine's end until count bytes came or a read brought none.
Bytes readStream(ByteStream& stream, size_t count) {
    Bytes got;
    while (got.size() < count) {
        uint8_t area[64];
        const StreamRead r = stream.read(area, sizeof area, tickUs() + 2000000);
        if (r.outcome != Outcome::bytes) break;
        got.insert(got.end(), area, area + r.count);
    }
    return got;
}

int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct StreamCase {
    const char* name;
    enum class Kind { serial, tcpClosed, tcpReset } kind;
    // What a read finds once the device has gone: the end at once, or its deadline.
    Outcome afterGone;
    // A write fails then, and tells that the device has gone.
    bool writeFails;
};

} // namespace

TEST(ByteStream, BytesDeadlinesCancelAndADeviceThatGoes) {
    const StreamCase cases[] = {
        {"serial port, device pulled out", StreamCase::Kind::serial, Outcome::deadline, true},
        {"TCP, peer closes", StreamCase::Kind::tcpClosed, Outcome::ended, false},
        {"TCP, peer resets", StreamCase::Kind::tcpReset, Outcome::ended, false},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canceller canceller;
        test::PtyPair pty;
        ASSERT_TRUE(pty.ok());
        uint16_t port = 0;
        const int listener = test::listenOnLoopback(1, port);
        ASSERT_GE(listener, 0);
        Peer peer = c.kind == StreamCase::Kind::serial
                        ? serialPeer(pty, &canceller)
                        : tcpPeer(listener, port, &canceller, c.kind == StreamCase::Kind::tcpReset);
        close(listener);
        ASSERT_TRUE(peer.stream && peer.stream->isOpen() && peer.fd >= 0);
        ByteStream& stream = *peer.stream;
        uint8_t area[64];

        // Nothing has come: a look finds nothing, a wait runs to its deadline.
        EXPECT_EQ(stream.read(area, sizeof area, 0).outcome, Outcome::deadline);
        auto start = Clock::now();
        EXPECT_EQ(stream.read(area, sizeof area, tickUs() + 30000).outcome, Outcome::deadline);
        EXPECT_GE(msSince(start), 30);

        // Both ways, every byte value as it was.
        Bytes all(256);
        for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(stream.write(all.data(), static_cast<int>(all.size())), 256);
        EXPECT_EQ(receiveAtPeer(peer.fd, all.size()), all);
        ASSERT_EQ(write(peer.fd, all.data(), all.size()), 256);
        EXPECT_EQ(readStream(stream, all.size()), all);

        // A cancel ends the wait at once, long before its deadline.
        canceller.cancel();
        start = Clock::now();
        EXPECT_EQ(stream.read(area, sizeof area, tickUs() + 5000000).outcome, Outcome::cancelled);
        EXPECT_LT(msSince(start), 2500);
        canceller.reset();

        EXPECT_FALSE(stream.lost());
        peer.goAway();
        for (int read = 0; read < 2; ++read) {
            start = Clock::now();
            EXPECT_EQ(stream.read(area, sizeof area, tickUs() + 40000).outcome, c.afterGone);
            if (c.afterGone == Outcome::deadline) {
                EXPECT_GE(msSince(start), 40);
            }
            if (c.writeFails) {
                EXPECT_EQ(stream.write(all.data(), 8), 0);
            }
            EXPECT_TRUE(stream.lost());
            EXPECT_EQ(stream.ended(), c.afterGone == Outcome::ended);
        }
    }
}
