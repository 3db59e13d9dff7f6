// A Modbus TCP device's answers as the client's own receive takes them: a real TcpConnection
// sends a request and receives over a socket whose other end is the device, which writes the
// fuzzer's bytes in pieces of the fuzzer's choosing and then closes, so that every receive
// ends at once on what came instead of waiting out the time-out.
//
// The device end is a sequenced-packet socket pair: each piece arrives by itself, as a TCP
// segment may, and the pieces stay in order.
//
// Rules: the result is one the receive promises; nothing is stored beyond the caller's buffer,
// which has exactly the size passed (AddressSanitizer sees a byte more); an accepted answer is
// the one asked for (transaction, protocol, unit, function) and the buffer holds exactly its
// data bytes, no more than fit; the bytes the receive worked on came from the device in order,
// beginning with one of its pieces; the end of the connection is the result only after all the
// device sent was read and while no answer was complete.
//
// Input: a flags byte (bits 0-1: 1 tcpReceiveInto without a buffer, 2 tcpReceive with its 253
// bytes, otherwise tcpReceiveInto with a buffer of the capacity; bit 2: no byte count wanted;
// bit 3: no answer length wanted), transaction id (2 bytes), unit, function code, capacity, then
// the device's pieces: a length byte and that many bytes each.
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "comm/answer_check.h"
#include "comm/byte_order.h"
#include "comm/mbap.h"
#include "comm/result_codes.h"
#include "comm/tcp_client.h"
#include "fuzz_input.h"

using namespace tarvolin;
using tarvolin::fuzz::require;

namespace {

// What tcpReceive promises to store at most: every byte after unit, function and byte count.
constexpr size_t receiveAllCapacity = tcpReceiveArea - mbapHeaderSize - 3;

// The descriptor a connection has; it is looked for among the open ones by its two ends.
int descriptorOf(const TcpConnection& connection, uint16_t listenerPort) {
    rlimit limit{};
    const int highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                            ? static_cast<int>(limit.rlim_cur)
                            : 65536;
    for (int fd = 0; fd < highest; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        if (local.sin_family == AF_INET &&
            ntohs(local.sin_port) == connection.endpoints().localPort &&
            ntohs(peer.sin_port) == listenerPort)
            return fd;
    }
    return -1;
}

// One TcpConnection for the whole run, connected once to a loopback listener the ordinary way.
// Each input puts a fresh socket under the connection's descriptor (dup2), so that the
// connection itself is the program's, unchanged, and a connect per input is not needed.
struct Client {
    TcpConnection connection;
    int fd = -1;

    Client() {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            std::perror("loopback listener");
            std::abort();
        }
        const uint16_t port = ntohs(address.sin_port);
        const std::string where = "127.0.0.1:" + std::to_string(port);
        require(connection.tcpConnect(where.c_str()) == 1, "the client connects to loopback");
        fd = descriptorOf(connection, port);
        require(fd >= 0, "the connection's descriptor is found");
        close(listener);
    }
};

// The pieces the device wrote, in order.
using Pieces = std::vector<std::span<const uint8_t>>;

// The bytes a receive worked on begin with a piece and follow the pieces after it in order;
// the last may have been cut where the receive area ended.
bool cameFromDevice(std::span<const uint8_t> area, const Pieces& pieces) {
    if (area.empty()) return true;
    for (size_t first = 0; first < pieces.size(); ++first) {
        size_t at = 0;
        for (size_t i = first; i < pieces.size() && at < area.size(); ++i) {
            const size_t n = std::min(pieces[i].size(), area.size() - at);
            if (!std::equal(pieces[i].begin(), pieces[i].begin() + static_cast<std::ptrdiff_t>(n),
                            area.begin() + static_cast<std::ptrdiff_t>(at)))
                break;
            at += n;
        }
        if (at == area.size()) return true;
    }
    return false;
}

// The bytes a receive worked on are the device's last pieces, whole: it read to the end.
bool endsWithDevice(std::span<const uint8_t> area, const Pieces& pieces) {
    size_t at = area.size();
    for (size_t i = pieces.size(); i-- > 0 && at > 0;) {
        if (pieces[i].size() > at ||
            !std::equal(pieces[i].begin(), pieces[i].end(),
                        area.begin() + static_cast<std::ptrdiff_t>(at - pieces[i].size())))
            return false;
        at -= pieces[i].size();
    }
    return at == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Client client;
    fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const uint16_t transaction = in.be16();
    const uint8_t unit = in.byte();
    const uint8_t function = in.byte() & 0x7F;
    const size_t capacity = in.byte();
    const int mode = flags & 3;
    const bool wantCount = !(flags & 4);
    const bool wantReceived = !(flags & 8);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        std::perror("socketpair");
        std::abort();
    }
    require(dup2(pair[0], client.fd) == client.fd, "the client's descriptor takes the new socket");
    close(pair[0]);
    const int device = pair[1];
    TcpConnection& connection = client.connection;

    // The request goes out as the link sends it, behind the next transaction id.
    connection.setTransactionId(static_cast<uint16_t>(transaction - 1));
    const uint8_t frame[] = {unit, function, 0x00, 0x00, 0x00, 0x01};
    require(connection.tcpSend(frame, sizeof frame) == int(mbapHeaderSize + sizeof frame),
            "the request is sent whole");
    require(connection.transactionId() == transaction, "the request takes the next id");
    uint8_t request[64];
    const ssize_t got = recv(device, request, sizeof request, MSG_DONTWAIT);
    require(got == ssize_t(mbapHeaderSize + sizeof frame) && getBe16(request) == transaction &&
                getBe16(request + 2) == 0 && getBe16(request + 4) == sizeof frame &&
                std::equal(frame, frame + sizeof frame, request + mbapHeaderSize),
            "the device gets the request behind its MBAP header");

    Pieces pieces;
    while (!in.empty()) {
        const auto piece = in.take(in.byte());
        // An empty piece reads as the end of the connection: TCP never delivers one.
        if (piece.empty()) continue;
        if (send(device, piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
            ssize_t(piece.size()))
            break; // the socket's buffer is full: the device has said all it can
        pieces.push_back(piece);
    }
    close(device);

    const size_t room = mode == 2 ? receiveAllCapacity : capacity;
    const std::unique_ptr<uint8_t[]> buffer(mode == 1 ? nullptr : new uint8_t[room]);
    uint16_t count = 0xFFFF;
    AnswerReceived received{-2, 0xFFFF};
    ResultCode rc = rcOk;
    if (mode == 2)
        rc = connection.tcpReceive(buffer.get(), 0, unit, function, wantCount ? &count : nullptr);
    else
        rc = connection.tcpReceiveInto(buffer.get(), capacity, unit, function,
                                       wantCount ? &count : nullptr,
                                       wantReceived ? &received : nullptr);

    // A time-out here would mean the receive waited although the device had closed.
    require(rc == rcOk || rc == rcException || rc == rcBusy || rc == rcWrongResponse ||
                rc == rcSocketError,
            "the result is one the receive promises");
    const std::span<const uint8_t> area = connection.capture().answer();
    require(area.size() <= tcpReceiveArea, "the receive keeps no more than its area");
    require(cameFromDevice(area, pieces), "the bytes received came from the device in order");
    if (rc == rcSocketError) {
        require(endsWithDevice(area, pieces),
                "the end of the connection is seen only after every byte the device sent");
        require(
            area.size() < 8 ||
                classifyMbapResponse(area.data(), area.size(), transaction, unit, function).kind ==
                    MbapVerdict::Kind::needMore,
            "a connection that ends is no answer only while the answer is incomplete");
        return 0;
    }
    require(area.size() >= 8 && getBe16(area.data()) == transaction,
            "a decided answer is this transaction's");
    if (rc == rcWrongResponse) return 0;
    require(getBe16(area.data() + 2) == 0 && area[6] == unit && (area[7] & 0x7F) == function,
            "an accepted answer is for this protocol, unit and function");
    if (rc != rcOk) {
        require(area.size() >= 9 && (area[7] & 0x80) && (area[8] == 6) == (rc == rcBusy),
                "an exception answer carries its code");
        return 0;
    }
    require(!(area[7] & 0x80), "an exception is never taken as data");
    const size_t length = getBe16(area.data() + 4);
    require(length >= 3 && area.size() >= mbapHeaderSize + length, "the whole answer came");
    const size_t dataLength = length - 3;
    if (mode != 1) require(dataLength <= room, "accepted data fits the buffer");
    if (wantCount) require(count == dataLength, "the byte count is the answer's data bytes");
    if (mode != 2 && wantReceived)
        require(received.byteCountField == area[8] && received.dataBytes == dataLength,
                "the caller learns the byte count field and the data bytes that came");
    if (mode == 1) return 0;
    const std::span<const uint8_t> body(buffer.get(), dataLength);
    require(std::equal(body.begin(), body.end(), area.begin() + 9),
            "the buffer holds exactly the answer's data");

    // The caller's length rules, on what the receive handed over; an exact echo must repeat
    // the request's four bytes after the function code.
    const auto asked = static_cast<uint16_t>(capacity);
    using Kind = AnswerAsked::Kind;
    for (const Kind kind :
         {Kind::registers, Kind::fileRecord, Kind::echo, Kind::bits, Kind::exactEcho}) {
        const AnswerAsked rule =
            kind == Kind::exactEcho
                ? AnswerAsked{kind, 4, {frame[2], frame[3], frame[4], frame[5]}}
                : AnswerAsked{kind, asked};
        const ResultCode verdict = checkAnswer(rule, area[8], body);
        require(verdict == rcOk || verdict == rcWrongResponse,
                "an answer is either as asked or a wrong response");
        if (verdict != rcOk) continue;
        if (kind == Kind::registers || kind == Kind::bits)
            require(area[8] == asked && body.size() == asked,
                    "accepted registers or bits are exactly those asked");
        if (kind == Kind::exactEcho)
            require(area[8] == frame[2] && body.size() == 3 &&
                        std::equal(body.begin(), body.end(), frame + 3),
                    "an accepted exact echo repeats the request");
        if (kind == Kind::fileRecord)
            require(body.size() == area[8] &&
                        (body.empty() || (body.size() >= 2 && body.size() - 2 <= asked)),
                    "an accepted record is as long as announced and no longer than asked");
        if (kind == Kind::echo)
            require(1 + body.size() == asked, "an accepted echo has the length asked");
    }
    return 0;
}
