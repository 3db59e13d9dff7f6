/*
 * Plays a Modbus slave for the tests, over a pseudo-terminal or a loopback TCP connection. The
 * constructor starts a thread that collects incoming bytes, cuts them into requests and passes
 * each to answer(), which records it, takes the next scripted answer or asks the handler, and
 * sends the replies. Script, handler and request list are shared with the test under mutex_, and
 * changed_ wakes the waiting calls. The connection belongs to the thread until stop() has joined
 * it, and a byte in the wake_ pipe is what ends the loop.
 */
#include "scripted_slave.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/byte_order.h"
#include "comm/crc16.h"

namespace tarvolin::test {

namespace {

void sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Length of the request at the front of an RTU byte stream, known from its function code;
// 0 while incomplete. Unknown functions take whatever has arrived.
size_t rtuRequestLength(const Bytes& b) {
    if (b.size() < 2) return 0;
    size_t length = b.size();
    switch (b[1]) {
    case 4:
        // Unit, function, start and quantity of two bytes each, and a two-byte CRC.
        length = 8;
        break;
    case 16:
        // Nine fixed bytes plus the data, whose size is in byte 6: two registers give 4 data bytes
        // and a request of 13. Until that byte has arrived, SIZE_MAX makes the last line report an
        // incomplete request.
        length = b.size() < 7 ? SIZE_MAX : 9u + b[6];
        break;
    case 20:
    case 21:
        // Unit, function, byte count and CRC make five bytes, and the count in byte 2 covers the
        // rest.
        length = b.size() < 3 ? SIZE_MAX : 5u + b[2];
        break;
    default:
        break;
    }
    return b.size() >= length ? length : 0;
}

// Length of the request at the front of a Modbus TCP stream, or 0 while incomplete. The length
// field in bytes 4 and 5 counts what follows it, so a register read with a length of 6 takes 12
// bytes in all.
size_t tcpRequestLength(const Bytes& b) {
    if (b.size() < 6) return 0;
    const size_t length = getBe16(b.data() + 4);
    if (length == 0 || length > 260) return b.size(); // garbage: take it all as one request
    return b.size() >= 6 + length ? 6 + length : 0;
}

} // namespace

// ---- Reply -------------------------------------------------------------------------------

Reply Reply::frame(Bytes pdu) {
    Reply r;
    r.bytes = std::move(pdu);
    return r;
}

// An exception reply is the function code with its top bit set and the exception code: function 4
// with code 3 becomes 0x84 0x03.
Reply Reply::exception(uint8_t functionCode, uint8_t code) {
    return frame({static_cast<uint8_t>(functionCode | 0x80), code});
}

// These bytes go out exactly as given, without header or CRC. Unit, CRC and header changes have no
// effect on them, but delay and splitting do.
Reply Reply::raw(Bytes wireBytes) {
    Reply r;
    r.kind = Kind::raw;
    r.bytes = std::move(wireBytes);
    return r;
}

Reply Reply::silence() {
    Reply r;
    r.kind = Kind::silence;
    return r;
}

Reply Reply::close() {
    Reply r;
    r.kind = Kind::close;
    return r;
}

// Like the other modifiers below, returns a changed copy, so calls can be chained and a stored
// reply can be used again unchanged.
Reply Reply::fromUnit(uint8_t address) const {
    Reply r = *this;
    r.unit = address;
    return r;
}

// Has an effect only on RTU frames, since a Modbus TCP frame carries no CRC.
Reply Reply::withBadCrc() const {
    Reply r = *this;
    r.badCrc = true;
    return r;
}

// The reply carries the transaction ID before the request's own, as an answer to the previous
// request would. ID 0 wraps to 65535.
Reply Reply::late() const {
    Reply r = *this;
    r.transactionIdOffset = -1;
    return r;
}

Reply Reply::withProtocolId(uint16_t id) const {
    Reply r = *this;
    r.protocolId = id;
    return r;
}

// Changes only the number in the header. The bytes actually sent stay as they are, so the two can
// disagree.
Reply Reply::withLengthField(uint16_t length) const {
    Reply r = *this;
    r.lengthField = length;
    return r;
}

Reply Reply::splitBytes() const {
    Reply r = *this;
    r.split = true;
    return r;
}

Reply Reply::after(int ms) const {
    Reply r = *this;
    r.delayMs = ms;
    return r;
}

// The delay starts once the device side has read everything sent so far, so the gap is measured
// from there and not from the write. Without a pseudo-terminal only the delay remains.
Reply Reply::afterSilence(int ms) const {
    Reply r = *this;
    r.afterDeviceRead = true;
    r.delayMs = ms;
    return r;
}

// The default answer of a well-behaved slave. Functions other than 4, 16, 20 and 21 get exception
// 1; a request too short for its function leaves the switch and gets exception 3.
Reply okReply(const Request& request) {
    const Bytes& p = request.pdu;
    if (p.empty()) return Reply::silence();
    const uint8_t function = p[0];
    switch (function) {
    case 4:
        if (p.size() >= 5) {
            const uint16_t start = getBe16(&p[1]);
            const uint16_t quantity = getBe16(&p[3]);
            // 125 registers are 250 bytes, which still fit the one-byte count.
            if (quantity > 125) return Reply::exception(function, 3);
            Bytes pdu{function, static_cast<uint8_t>(2 * quantity)};
            // Each register holds its own address, so a test can tell from the values which
            // registers were read: start 100 with quantity 2 returns 100 and 101.
            for (uint16_t i = 0; i < quantity; ++i)
                appendBe16(pdu, static_cast<uint16_t>(start + i));
            return Reply::frame(pdu);
        }
        break;
    case 16:
        // A register write is confirmed with function, start and quantity only, not with the data.
        if (p.size() >= 5) return Reply::frame(Bytes(p.begin(), p.begin() + 5));
        break;
    case 21:
        return Reply::frame(p);
    case 20:
        if (p.size() >= 9) {
            // Only the first group of a file record read is answered; its record length in
            // registers is in bytes 7 and 8. Ten registers give 20 data bytes, an inner length of
            // 21 with the reference type and an outer one of 22.
            const size_t dataBytes = 2u * getBe16(&p[7]);
            if (dataBytes + 2 > 250) return Reply::exception(function, 3);
            Bytes pdu{function, static_cast<uint8_t>(dataBytes + 2),
                      static_cast<uint8_t>(dataBytes + 1), p[2]};
            for (size_t k = 0; k < dataBytes; ++k) pdu.push_back(static_cast<uint8_t>(k & 0xFF));
            return Reply::frame(pdu);
        }
        break;
    default:
        return Reply::exception(function, 1);
    }
    return Reply::exception(function, 3);
}

// The CRC covers the unit and the PDU and goes out low byte first. A CRC taken over the whole
// frame is then 0, which is how incoming requests are checked.
Bytes rtuFrame(uint8_t unit, const Bytes& pdu) {
    Bytes out{unit};
    out.insert(out.end(), pdu.begin(), pdu.end());
    const uint16_t crc = crc16(out.data(), out.size());
    appendLe16(out, crc);
    return out;
}

// The length field counts the unit byte as well as the PDU, hence the 1 added.
Bytes mbapFrame(uint16_t transactionId, uint8_t unit, const Bytes& pdu) {
    Bytes out;
    appendBe16(out, transactionId);
    appendBe16(out, 0);
    appendBe16(out, static_cast<uint16_t>(pdu.size() + 1));
    out.push_back(unit);
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

// ---- ScriptedSlave -----------------------------------------------------------------------

ScriptedSlave::ScriptedSlave(Transport transport)
    : transport_(transport), handler_([](const Request& r) { return Answer{okReply(r)}; }) {
    // Each early return leaves the thread unstarted, which is how ok() recognises a failed setup.
    // The thread starts last because it uses everything set up before it.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    if (transport_ == Transport::rtu) {
        pty_ = std::make_unique<PtyPair>();
        if (!pty_->ok()) return;
    } else {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener_ < 0) return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0; // ephemeral: parallel runs never collide
        socklen_t size = sizeof addr;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        port_ = ntohs(addr.sin_port);
    }
    thread_ = std::thread([this] { run(); });
}

ScriptedSlave::~ScriptedSlave() {
    // The thread must have ended before the descriptors it polls are closed.
    stop();
    if (client_ >= 0) ::close(client_);
    if (listener_ >= 0) ::close(listener_);
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

bool ScriptedSlave::ok() const {
    // False after a failed setup, and also once stop() has run.
    return thread_.joinable();
}

std::string ScriptedSlave::devicePath() const {
    return pty_ ? pty_->devicePath() : std::string();
}

uint16_t ScriptedSlave::port() const {
    return port_;
}

std::string ScriptedSlave::tcpAddress() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void ScriptedSlave::push(Answer answer) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(answer));
}

void ScriptedSlave::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<Request> ScriptedSlave::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t ScriptedSlave::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// Counts all requests since construction, not just those that arrive during the wait.
bool ScriptedSlave::waitForRequests(size_t n, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= n; });
}

// An answer leaves the script before it is sent, so an empty script alone would report too early.
// answering_ covers the time until its last reply is out.
bool ScriptedSlave::waitScriptDone(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return script_.empty() && !answering_; });
}

// Safe to repeat: once joined, it returns at once. The join waits for an answer in progress,
// delays included. A handler must not call this, since it runs on the thread being joined.
void ScriptedSlave::stop() {
    if (!thread_.joinable()) return;
    const char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
}

void ScriptedSlave::run() {
    if (transport_ == Transport::rtu)
        serveRtu();
    else
        serveTcp(); // Modbus TCP, or RTU frames over the connection
}

void ScriptedSlave::serveRtu() {
    Bytes pending;
    const int master = pty_->master();
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master, POLLIN, 0}};
        // A call interrupted by a signal leaves revents at zero, so the loop simply polls again.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        if (!(fds[1].revents & POLLIN)) continue;
        uint8_t chunk[512];
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) continue;
        pending.insert(pending.end(), chunk, chunk + n);
        // One read may bring several requests or only part of one; what is incomplete stays in
        // pending for the next read.
        while (size_t length = rtuRequestLength(pending)) {
            Request r;
            r.wire.assign(pending.begin(), pending.begin() + static_cast<long>(length));
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
            r.unit = r.wire[0];
            // Strips the unit in front and the CRC behind. With three bytes or fewer there is no
            // PDU, and it stays empty.
            if (r.wire.size() > 3) r.pdu.assign(r.wire.begin() + 1, r.wire.end() - 2);
            r.crcOk = crc16(r.wire.data(), r.wire.size()) == 0;
            answer(r, master, false);
        }
    }
}

void ScriptedSlave::serveTcp() {
    Bytes pending;
    for (;;) {
        pollfd fds[3] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {client_, POLLIN, 0}};
        if (poll(fds, client_ >= 0 ? 3 : 2, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            const int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (accepted >= 0) {
                // One connection at a time, as the device has it: a new one replaces the old.
                if (client_ >= 0) ::close(client_);
                client_ = accepted;
                int one = 1;
                setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // The rest of a half-sent request must not be put in front of what the new
                // connection sends.
                pending.clear();
            }
            // fds[2] still describes the connection before the change, so poll again before
            // reading.
            continue;
        }
        if (client_ < 0 || !fds[2].revents) continue;
        uint8_t chunk[1024];
        const ssize_t n = ::recv(client_, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            ::close(client_);
            client_ = -1;
            continue;
        }
        if (n < 0) continue;
        pending.insert(pending.end(), chunk, chunk + n);
        const bool mbap = transport_ == Transport::tcp;
        // answer() may close the connection, after which the requests left in pending get no
        // answer.
        while (client_ >= 0) {
            const size_t length = mbap ? tcpRequestLength(pending) : rtuRequestLength(pending);
            if (length == 0) break;
            Request r;
            r.wire.assign(pending.begin(), pending.begin() + static_cast<long>(length));
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
            if (!mbap) {
                r.unit = r.wire[0];
                if (r.wire.size() > 3) r.pdu.assign(r.wire.begin() + 1, r.wire.end() - 2);
                r.crcOk = crc16(r.wire.data(), r.wire.size()) == 0;
            } else if (r.wire.size() >= 7) {
                r.transactionId = getBe16(r.wire.data());
                r.unit = r.wire[6];
                r.pdu.assign(r.wire.begin() + 7, r.wire.end());
            }
            answer(r, client_, mbap);
        }
    }
}

// Records a request and sends its answer, reply by reply. Scripted answers come first, in the
// order pushed; the handler is asked only when the script is empty.
void ScriptedSlave::answer(const Request& request, int fd, bool tcp) {
    Answer answer;
    bool scripted = false;
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (!script_.empty()) {
            answer = std::move(script_.front());
            script_.pop_front();
            scripted = true;
            // Set under the same lock that removes the answer, so waitScriptDone() cannot see an
            // empty script in between.
            answering_ = true;
        } else {
            // Copied so that it can run without the lock: a handler may block or call requests()
            // or push() without holding up the test's thread.
            handler = handler_;
        }
    }
    // Wakes waitForRequests() before the handler and any delay, so a test can act while the answer
    // is still held back.
    changed_.notify_all();
    if (!scripted && handler) answer = handler(request);

    for (const Reply& reply : answer) {
        if (reply.afterDeviceRead && pty_) pty_->waitUntilDeviceRead(2000);
        sleepMs(reply.delayMs);
        Bytes wire;
        switch (reply.kind) {
        case Reply::Kind::silence:
            // Nothing is sent, but the delay above has passed, so silence can also space out the
            // replies around it.
            continue;
        case Reply::Kind::close:
            if (overSocket() && client_ >= 0) {
                ::close(client_);
                client_ = -1;
            }
            continue;
        case Reply::Kind::raw:
            wire = reply.bytes;
            break;
        case Reply::Kind::frame: {
            const uint8_t unit = reply.unit.value_or(request.unit);
            if (tcp) {
                wire = mbapFrame(
                    static_cast<uint16_t>(request.transactionId + reply.transactionIdOffset), unit,
                    reply.bytes);
                // Bytes 2 and 3 of the header are the protocol ID, and bytes 4 and 5 the length.
                // Both are overwritten after the frame is built.
                putBe16(&wire[2], reply.protocolId);
                if (reply.lengthField) putBe16(&wire[4], *reply.lengthField);
            } else {
                wire = rtuFrame(unit, reply.bytes);
                // Flips all bits of the first CRC byte, so the CRC is sure to be wrong.
                if (reply.badCrc) wire[wire.size() - 2] ^= 0xFF;
            }
            break;
        }
        }
        // Once the connection is closed, the remaining replies are dropped; the code after the
        // loop still marks the answer as done.
        if (overSocket() && client_ < 0) break;
        write(overSocket() ? client_ : fd, wire, reply.split);
    }

    if (scripted) {
        std::lock_guard lock(mutex_);
        answering_ = false;
    }
    changed_.notify_all();
}

bool ScriptedSlave::write(int fd, const Bytes& bytes, bool split) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Splitting sends one byte at a time with a pause of a millisecond, so the receiver has to
        // put the frame together from several reads.
        const size_t chunk = split ? 1 : bytes.size() - done;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the whole test program.
        const ssize_t n = overSocket()
                              ? ::send(fd, bytes.data() + done, chunk, MSG_NOSIGNAL)
                              : ::write(fd, bytes.data() + done, chunk);
        if (n > 0) {
            done += static_cast<size_t>(n);
            if (split && done < bytes.size()) sleepMs(1);
            continue;
        }
        // The descriptor's buffer is full or a signal came in: wait up to 100 ms for room and try
        // the same bytes again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{fd, POLLOUT, 0};
            poll(&pfd, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

} // namespace tarvolin::test
