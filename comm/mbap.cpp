#include "mbap.h"

#include <cstring>

#include "byte_order.h"
#include "result_codes.h"

namespace tarvolin {

namespace {

MbapVerdict done(ResultCode result) {
    MbapVerdict v;
    v.kind = MbapVerdict::Kind::done;
    v.result = result;
    return v;
}

} // namespace

size_t buildMbapRequest(uint8_t* out, uint16_t transactionId, const uint8_t* frame, size_t length) {
    if (length > maxTcpFrame) return 0;
    putBe16(out, transactionId);
    putBe16(out + 2, 0); // protocol id: Modbus
    putBe16(out + 4, static_cast<uint16_t>(length));
    if (length > 0) std::memcpy(out + mbapHeaderSize, frame, length);
    return mbapHeaderSize + length;
}

MbapVerdict classifyMbapResponse(const uint8_t* data, size_t count, uint16_t transactionId,
                                 uint8_t unit, uint8_t functionCode) {
    // The header and the function code decide everything but completeness.
    if (count < 8) return {};
    if (getBe16(data) != transactionId) {
        MbapVerdict v;
        v.kind = MbapVerdict::Kind::stale;
        return v;
    }
    if (getBe16(data + 2) != 0) return done(rcWrongResponse);
    if (data[6] != unit) return done(rcWrongResponse);
    const uint8_t function = data[7];
    if ((function & 0x7F) != functionCode) return done(rcWrongResponse);

    // Unit id, function code and one more byte at least; no more than the receive area holds.
    const size_t length = getBe16(data + 4);
    if (length < 3 || length > tcpReceiveArea - mbapHeaderSize) return done(rcWrongResponse);
    if (count < length + mbapHeaderSize) return {};

    if (function & 0x80) return done(data[8] == 6 ? rcBusy : rcException);
    MbapVerdict v = done(rcOk);
    v.dataOffset = 9;
    v.dataLength = length - 3;
    return v;
}

} // namespace tarvolin
