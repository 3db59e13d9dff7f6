// Framing of requests and answers on the two transports.
//
// RTU (serial line): address, PDU, CRC-16 low byte first. A slave sees frames only as a byte
// stream; it knows where a request ends from its function code (fixed length or a byte
// count) and, for anything it cannot size, from the silence after the last byte.
//
// Modbus TCP: a 7-byte MBAP header (transaction identifier, protocol identifier 0, length of
// unit identifier and PDU, unit identifier) before the PDU, no CRC.
#pragma once

#include "sim/wire.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tarvolin::sim {

// Largest RTU frame: address, 253 bytes of PDU, CRC.
constexpr std::size_t kMaxRtuFrame = 256;
constexpr std::size_t kMbapHeader = 7;
// MBAP length field: unit identifier and a PDU of 1 to 253 bytes.
constexpr uint16_t kMinMbapLength = 2;
constexpr uint16_t kMaxMbapLength = 254;

// Length of the RTU request that `bytes` begins with: 0 while too few bytes have arrived to
// tell, kUnknownLength when the function code does not tell (the frame ends with silence).
constexpr std::size_t kUnknownLength = static_cast<std::size_t>(-1);
std::size_t rtuRequestLength(std::span<const uint8_t> bytes);

bool rtuCrcValid(std::span<const uint8_t> frame);
Bytes rtuFrame(uint8_t unit, std::span<const uint8_t> pdu);

enum class MbapStatus {
    NeedMore, // header or body not complete yet
    Complete, // `length` bytes form one request
    Bad,      // protocol identifier not 0 or a length no Modbus frame has: drop the client
};
struct MbapCheck {
    MbapStatus status = MbapStatus::NeedMore;
    std::size_t length = 0; // whole request with its header
};
MbapCheck checkMbap(std::span<const uint8_t> bytes);

Bytes mbapFrame(uint16_t transactionId, uint8_t unit, std::span<const uint8_t> pdu);

// How the server cuts what a connection or the terminal brought into requests. Both take from
// the front of `in` and leave there what does not make a request yet.
//
// Modbus TCP: hands each complete request (header and PDU) to `take` in order; `take` returns
// false when no more are wanted (the client is closing or gone). False when the bytes are no
// Modbus TCP (MbapStatus::Bad): the client is to be dropped, `in` is left as it was.
bool takeTcpRequests(Bytes& in, const std::function<bool(std::span<const uint8_t>)>& take);
// RTU: hands each request frame to `take` with whether its CRC checks. With `silence` the line
// has been quiet, which ends a frame its function code does not size and drops one that is not
// complete. A frame with a bad CRC is the last: where the next one starts is unknown, so
// everything that came with it is dropped.
void takeRtuRequests(Bytes& in, bool silence,
                     const std::function<void(std::span<const uint8_t>, bool)>& take);

} // namespace tarvolin::sim
