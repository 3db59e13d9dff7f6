#include "mbap.h"

#include <cstring>

#include "result_codes.h"

namespace tarvolin {

namespace {

uint16_t get16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

MbapVerdict done(int result) {
    MbapVerdict v;
    v.kind = MbapVerdict::Kind::done;
    v.result = result;
    return v;
}

} // namespace

size_t buildMbapRequest(uint8_t* out, uint16_t transactionId, const uint8_t* frame, size_t length) {
    if (length > maxTcpFrame) return 0;
    out[0] = static_cast<uint8_t>(transactionId >> 8);
    out[1] = static_cast<uint8_t>(transactionId & 0xFF);
    // Protocol id and length together, as one 32-bit big-endian number.
    out[2] = 0;
    out[3] = 0;
    out[4] = static_cast<uint8_t>(length >> 8);
    out[5] = static_cast<uint8_t>(length & 0xFF);
    if (length > 0) std::memcpy(out + mbapHeaderSize, frame, length);
    return mbapHeaderSize + length;
}

MbapVerdict classifyMbapResponse(const uint8_t* data, size_t count, uint16_t transactionId,
                                 uint8_t unit, uint8_t functionCode) {
    // The header and the function code decide everything but completeness.
    if (count < 8) return {};
    if (get16(data) != transactionId) {
        MbapVerdict v;
        v.kind = MbapVerdict::Kind::stale;
        return v;
    }
    if (get16(data + 2) != 0) return done(rcWrongResponse);
    if (data[6] != unit) return done(rcWrongResponse);
    const uint8_t function = data[7];
    if ((function & 0x7F) != functionCode) return done(rcWrongResponse);

    // Unit id, function code and one more byte at least; no more than the receive area holds.
    const size_t length = get16(data + 4);
    if (length < 3 || length > tcpReceiveArea - mbapHeaderSize) return done(rcWrongResponse);
    if (count < length + mbapHeaderSize) return {};

    if (function & 0x80) return done(data[8] == 6 ? rcBusy : rcException);
    MbapVerdict v = done(rcOk);
    v.dataOffset = 9;
    v.dataLength = length - 3;
    return v;
}

} // namespace tarvolin
