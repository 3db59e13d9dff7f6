// The simulator as a network server: byte streams from a TCP client and from the serial line,
// cut into requests the way its serving loop cuts them, served by a station whose state runs
// on from request to request.
//
// Input: events of an operation byte, a length byte and that many bytes. Operation bit 0: TCP
// (1) or serial line (0); bit 1: on the serial line, the line falls silent after the bytes;
// bits 2-7: time that passes before the bytes arrive, in 50 ms steps.
#include <algorithm>
#include <optional>

#include "comm/byte_order.h"
#include "comm/crc16.h"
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

// The answer to a request is a well-formed frame for the same unit and function.
void checkAnswer(Transport transport, std::span<const uint8_t> request, const Reply& reply) {
    if (!reply.frame) return;
    const Bytes& a = *reply.frame;
    if (transport == Transport::Rtu) {
        require(a.size() >= 5 && a.size() <= kMaxRtuFrame, "an RTU answer fits a frame");
        require(crc16(a.data(), a.size()) == 0, "an RTU answer has a good CRC");
        require(a[0] == request[0], "an RTU answer comes from the unit asked");
        require((a[1] & 0x7F) == (request[1] & 0x7F), "an answer is for the function asked");
        return;
    }
    require(a.size() >= kMbapHeader + 2 && a.size() <= kMbapHeader + kMaxPdu,
            "a TCP answer fits a frame");
    require(getBe16(&a[4]) == a.size() - 6, "a TCP answer's length field is right");
    require(std::equal(a.begin(), a.begin() + 4, request.begin()) && a[6] == request[6],
            "a TCP answer carries the transaction, protocol and unit of the request");
    require((a[7] & 0x7F) == (request[7] & 0x7F), "an answer is for the function asked");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // Building the station's register map costs far more than serving a request: every input
    // starts from a copy of one station as it stands after start-up.
    static const SlaveCore started = [] {
        StationConfig config;
        config.startMs = startMs;
        return SlaveCore(config);
    }();
    SlaveCore core = started;
    int64_t now = startMs;
    Bytes tcpIn;
    Bytes rtuIn;

    while (!in.empty()) {
        const uint8_t op = in.byte();
        const auto bytes = in.take(in.byte());
        now += (op >> 2) * 50;
        if (op & 1) {
            tcpIn.insert(tcpIn.end(), bytes.begin(), bytes.end());
            size_t used = 0;
            for (;;) {
                const auto pending = std::span<const uint8_t>(tcpIn).subspan(used);
                const MbapCheck check = checkMbap(pending);
                if (check.status == MbapStatus::NeedMore) break;
                if (check.status == MbapStatus::Bad) {
                    // The server drops such a client; the next bytes come on a new connection.
                    used = tcpIn.size();
                    break;
                }
                require(check.length >= kMbapHeader + 1 && check.length <= pending.size(),
                        "a complete request lies within the bytes received");
                const auto request = pending.first(check.length);
                checkAnswer(Transport::Tcp, request, core.serve(Transport::Tcp, request, now, "t"));
                used += check.length;
            }
            tcpIn.erase(tcpIn.begin(), tcpIn.begin() + static_cast<std::ptrdiff_t>(used));
            continue;
        }

        rtuIn.insert(rtuIn.end(), bytes.begin(), bytes.end());
        const bool silence = op & 2;
        while (!rtuIn.empty()) {
            size_t length = rtuRequestLength(rtuIn);
            if (length == kUnknownLength) {
                if (!silence && rtuIn.size() <= kMaxRtuFrame) break;
                if (rtuIn.size() > kMaxRtuFrame) {
                    rtuIn.clear();
                    break;
                }
                length = rtuIn.size();
            } else if (length == 0 || length > rtuIn.size()) {
                if (!silence && length <= kMaxRtuFrame && rtuIn.size() <= kMaxRtuFrame) break;
                rtuIn.clear();
                break;
            }
            const Bytes frame(rtuIn.begin(), rtuIn.begin() + static_cast<std::ptrdiff_t>(length));
            const bool intact = rtuCrcValid(frame);
            const Reply reply = core.serve(Transport::Rtu, frame, now, "r");
            if (!intact) {
                require(!reply.frame, "a frame with a bad CRC gets no answer");
                rtuIn.clear();
                break;
            }
            checkAnswer(Transport::Rtu, frame, reply);
            rtuIn.erase(rtuIn.begin(), rtuIn.begin() + static_cast<std::ptrdiff_t>(length));
        }
    }
    return 0;
}
