// A Modbus TCP response stream as the receive loop of the TCP client takes it: whatever each
// read brings is added to the 262-byte receive area and the area is classified again; an
// answer to an earlier request empties it.
//
// An accepted response is then judged by the length rules of each kind of request
// (answer_check.h), with the buffer size as the bytes asked.
//
// Input: transaction id (2 bytes), unit, function code, buffer size, then reads: a length byte
// and that many bytes each.
#include <algorithm>
#include <cstring>
#include <vector>

#include "comm/answer_check.h"
#include "comm/mbap.h"
#include "comm/result_codes.h"
#include "fuzz_input.h"

using namespace tarvolin;
using tarvolin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint16_t transaction = in.be16();
    const uint8_t unit = in.byte();
    const uint8_t function = in.byte() & 0x7F;
    const size_t capacity = in.byte();

    uint8_t area[tcpReceiveArea];
    size_t count = 0;
    while (!in.empty()) {
        const auto chunk = in.take(std::min<size_t>(in.byte(), sizeof area - count));
        if (chunk.empty()) continue;
        std::memcpy(area + count, chunk.data(), chunk.size());
        count += chunk.size();

        // Only the bytes received so far exist: a look beyond them is caught.
        const std::vector<uint8_t> received(area, area + count);
        const MbapVerdict v =
            classifyMbapResponse(received.data(), count, transaction, unit, function);
        if (v.kind == MbapVerdict::Kind::done) {
            const int rc = v.result;
            require(rc == rcOk || rc == rcException || rc == rcBusy || rc == rcWrongResponse,
                    "a decided response has a result code of a response");
            if (rc != rcOk) return 0;
            require(v.dataOffset + v.dataLength <= count, "the data lies within the bytes read");
            require(received[0] == transaction >> 8 && received[1] == (transaction & 0xFF) &&
                        received[6] == unit && received[7] == function,
                    "an accepted response answers this transaction, unit and function");
            if (v.dataLength <= capacity) {
                std::vector<uint8_t> buffer(capacity);
                std::copy_n(received.begin() + static_cast<std::ptrdiff_t>(v.dataOffset),
                            v.dataLength, buffer.begin());
            }
            // Only the data that came is looked at: a copy of exactly that many bytes.
            const std::vector<uint8_t> body(
                received.begin() + static_cast<std::ptrdiff_t>(v.dataOffset),
                received.begin() + static_cast<std::ptrdiff_t>(v.dataOffset + v.dataLength));
            const int field = received[v.dataOffset - 1];
            const auto asked = static_cast<uint16_t>(capacity);
            using Kind = AnswerAsked::Kind;
            for (const Kind kind : {Kind::registers, Kind::fileRecord, Kind::echo}) {
                const int verdict = checkAnswer({kind, asked}, field, body);
                require(verdict == rcOk || verdict == rcWrongResponse,
                        "an answer is either as asked or a wrong response");
                if (verdict != rcOk) continue;
                if (kind == Kind::registers)
                    require(field == asked && body.size() == asked,
                            "accepted registers are exactly those asked");
                if (kind == Kind::fileRecord)
                    require(body.size() == static_cast<size_t>(field) &&
                                (body.empty() || (body.size() >= 2 && body.size() - 2 <= asked)),
                            "an accepted record is as long as announced and no longer than asked");
                if (kind == Kind::echo)
                    require(1 + body.size() == asked, "an accepted echo has the length asked");
            }
            return 0;
        }
        if (v.kind == MbapVerdict::Kind::stale) count = 0;
        // A full area with no verdict would leave the client waiting on bytes it has no room
        // for; the client gives up with a wrong response then.
        if (count == sizeof area) return 0;
    }
    return 0;
}
