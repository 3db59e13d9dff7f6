// The simulator as a network server: byte streams from a TCP client and from the serial line
// go through the server's own cutting into requests (takeTcpRequests, takeRtuRequests of
// sim/framing.h, which its serving loop calls on every read) to a station whose state runs on
// from request to request. Only the descriptors and the clock are the fuzzer's.
//
// Rules: every request handed over is the next piece of the stream, a whole frame by the
// framing's own length rules; bytes are dropped only where the server drops them (a bad
// protocol identifier, a bad CRC, a frame that cannot fit, silence); what stays behind is not
// yet a request; every answer is a well-formed frame for the unit and function asked; and every
// answer but a file record's (which may hold less than asked) is what the engine takes for the
// answer its request asks for (comm/rtu_frame_length.h): the station's units and the measuring
// module alike.
//
// Input: events of an operation byte, a length byte and that many bytes. Operation bit 0: TCP
// (1) or serial line (0); bit 1: on the serial line, the line falls silent after the bytes; on
// TCP, the server closes the connection after the first answer it gives to these bytes (its
// closeAfter fault); bits 2-7: time that passes before the bytes arrive, in 50 ms steps.
#include <algorithm>

#include "comm/byte_order.h"
#include "comm/crc16.h"
#include "comm/function_codes.h"
#include "comm/rtu_frame_length.h"
#include "fuzz_input.h"
#include "sim/framing.h"
#include "sim/modbus.h"
#include "sim/slave.h"

using namespace tarvolin;
using namespace tarvolin::sim;
using tarvolin::fuzz::require;

namespace {

// A fixed start keeps every run of an input the same.
constexpr int64_t startMs = 1'700'000'000'000;

// An answer the engine takes for the one its request asks for, unless it is a file record's.
void checkAsAsked(uint8_t unit, std::span<const uint8_t> requestPdu,
                  std::span<const uint8_t> answerPdu) {
    if (requestPdu.empty() || requestPdu[0] == fcReadFileRecord) return;
    require(answerAsAsked(rtuFrame(unit, requestPdu), rtuFrame(unit, answerPdu)),
            "an answer is as long as its request asks, and a write's echoes it");
}

// The answer to a request is a well-formed frame for the same unit and function.
void checkAnswer(Transport transport, std::span<const uint8_t> request, const Reply& reply) {
    if (!reply.frame) return;
    const Bytes& a = *reply.frame;
    if (transport == Transport::Rtu) {
        require(a.size() >= 5 && a.size() <= kMaxRtuFrame, "an RTU answer fits a frame");
        require(crc16(a.data(), a.size()) == 0, "an RTU answer has a good CRC");
        require(a[0] == request[0], "an RTU answer comes from the unit asked");
        require((a[1] & 0x7F) == (request[1] & 0x7F), "an answer is for the function asked");
        checkAsAsked(request[0], request.subspan(1, request.size() - 3),
                     std::span(a).subspan(1, a.size() - 3));
        return;
    }
    require(a.size() >= kMbapHeader + 2 && a.size() <= kMbapHeader + kMaxPdu,
            "a TCP answer fits a frame");
    require(getBe16(&a[4]) == a.size() - 6, "a TCP answer's length field is right");
    require(std::equal(a.begin(), a.begin() + 4, request.begin()) && a[6] == request[6],
            "a TCP answer carries the transaction, protocol and unit of the request");
    require((a[7] & 0x7F) == (request[7] & 0x7F), "an answer is for the function asked");
    checkAsAsked(request[6], request.subspan(kMbapHeader), std::span(a).subspan(kMbapHeader));
}

bool startsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> part) {
    return part.size() <= bytes.size() && std::equal(part.begin(), part.end(), bytes.begin());
}

// One connection's or the line's bytes since the last drop, and how far requests took them.
struct Stream {
    Bytes bytes;
    size_t taken = 0;

    std::span<const uint8_t> rest() const { return std::span(bytes).subspan(taken); }
    void restart() {
        bytes.clear();
        taken = 0;
    }
};

void serveTcp(SlaveCore& core, Bytes& in, Stream& stream, bool closeAfterFirst, int64_t now) {
    const Bytes came = in;
    unsigned answers = 0;
    const bool modbus = takeTcpRequests(in, [&](std::span<const uint8_t> request) {
        require(startsWith(stream.rest(), request), "a request is the next piece of the stream");
        const MbapCheck check = checkMbap(request);
        require(check.status == MbapStatus::Complete && check.length == request.size() &&
                    request.size() >= kMbapHeader + 1,
                "a request handed over is one whole frame");
        stream.taken += request.size();
        const Reply reply = core.serve(Transport::Tcp, request, now, "t");
        checkAnswer(Transport::Tcp, request, reply);
        if (reply.frame) ++answers;
        return !(closeAfterFirst && answers > 0);
    });
    if (!modbus) {
        require(checkMbap(stream.rest()).status == MbapStatus::Bad,
                "a client is dropped only for bytes that are no Modbus TCP");
        require(in == came, "a dropped client's bytes are left as they came");
    } else {
        require(std::equal(in.begin(), in.end(), stream.rest().begin(), stream.rest().end()),
                "what is not taken stays, in order");
        if (!(closeAfterFirst && answers > 0))
            require(checkMbap(in).status == MbapStatus::NeedMore,
                    "what stays behind is not yet a request");
    }
    // A dropped or closed connection ends its stream; the next bytes come on a new one.
    if (!modbus || (closeAfterFirst && answers > 0)) {
        in.clear();
        stream.restart();
    }
}

void serveRtu(SlaveCore& core, Bytes& in, Stream& stream, bool silence, int64_t now) {
    bool badFrame = false;
    takeRtuRequests(in, silence, [&](std::span<const uint8_t> frame, bool intact) {
        require(!badFrame, "nothing is taken after a frame with a bad CRC");
        require(startsWith(stream.rest(), frame), "a frame is the next piece of the stream");
        require(intact == (frame.size() >= 4 && crc16(frame.data(), frame.size()) == 0),
                "a frame is intact exactly when its CRC checks");
        const size_t length = rtuRequestLength(frame);
        require(length == frame.size() || (silence && length == kUnknownLength),
                "a frame is as long as its function code says, or ends with silence");
        stream.taken += frame.size();
        const Reply reply = core.serve(Transport::Rtu, frame, now, "r");
        if (!intact) {
            require(!reply.frame, "a frame with a bad CRC gets no answer");
            badFrame = true;
            return;
        }
        checkAnswer(Transport::Rtu, frame, reply);
    });
    if (in.empty() && !stream.rest().empty()) {
        // Dropped: after a bad frame, with silence, or when the rest cannot fit a frame.
        const auto rest = stream.rest();
        const size_t length = rtuRequestLength(rest);
        require(badFrame || silence || rest.size() > kMaxRtuFrame ||
                    (length != kUnknownLength && length > kMaxRtuFrame),
                "bytes are dropped only where no request can start");
        stream.restart();
        return;
    }
    require(std::equal(in.begin(), in.end(), stream.rest().begin(), stream.rest().end()),
            "what is not taken stays, in order");
    require(!silence || in.empty(), "silence leaves nothing waiting");
    const size_t length = rtuRequestLength(in);
    require(in.empty() || length == 0 || (length == kUnknownLength && in.size() <= kMaxRtuFrame) ||
                (length != kUnknownLength && length > in.size()),
            "what stays behind is not yet a request");
    if (in.empty()) stream.restart();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // Building the station's register map costs far more than serving a request: every input
    // starts from a copy of one station as it stands after start-up.
    static const SlaveCore started = [] {
        StationConfig config;
        config.startMs = startMs;
        ModuleConfig module;
        module.startMs = startMs;
        return SlaveCore(config, {}, module);
    }();
    SlaveCore core = started;
    int64_t now = startMs;
    Bytes tcpIn;
    Bytes rtuIn;
    Stream tcp;
    Stream rtu;

    while (!in.empty()) {
        const uint8_t op = in.byte();
        const auto bytes = in.take(in.byte());
        now += (op >> 2) * 50;
        Bytes& pending = op & 1 ? tcpIn : rtuIn;
        Stream& stream = op & 1 ? tcp : rtu;
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        stream.bytes.insert(stream.bytes.end(), bytes.begin(), bytes.end());
        if (op & 1)
            serveTcp(core, tcpIn, tcp, op & 2, now);
        else
            serveRtu(core, rtuIn, rtu, op & 2, now);
    }
    return 0;
}
