// Modbus TCP framing (Modbus Messaging on TCP/IP Implementation Guide): a 7-byte MBAP header
// (transaction id, protocol id 0, length, unit id) in front of the PDU, no CRC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/result_codes.h"

namespace tarvolin {

constexpr size_t mbapHeaderSize = 6;   // transaction id, protocol id, length
constexpr size_t maxTcpFrame = 258;    // unit id + PDU the send area takes
constexpr size_t tcpReceiveArea = 262; // header + at most 256 bytes of unit id and PDU

// Puts the header and frame (unit id + PDU) into out, which holds mbapHeaderSize + maxTcpFrame
// bytes. Returns the bytes to send, 0 for a frame that does not fit.
size_t buildMbapRequest(uint8_t* out, uint16_t transactionId, const uint8_t* frame, size_t length);

struct MbapVerdict {
    enum class Kind {
        needMore, // the response is not complete yet
        stale,    // answer to an earlier request: drop what has been received
        done,     // result holds the outcome
    };
    Kind kind = Kind::needMore;
    ResultCode result = rcOk;
    // On rcOk: the bytes after unit id, function code and byte count.
    size_t dataOffset = 0;
    size_t dataLength = 0;
};

// Classifies the bytes received so far for the request with the given transaction id, unit
// and function code. Only ever looks at the first count bytes.
MbapVerdict classifyMbapResponse(const uint8_t* data, size_t count, uint16_t transactionId,
                                 uint8_t unit, uint8_t functionCode);

} // namespace tarvolin
