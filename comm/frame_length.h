// How long a Modbus RTU answer is, from its function code and the bytes that have come: the
// length rules of every function this program asks, and whether a frame that came is whole and
// whose it is. Pure: no port, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "comm/result_codes.h"
#include "comm/traffic.h"

namespace tarvolin {

// Modbus caps an RTU frame at 256 bytes (address, 253 bytes of PDU, CRC).
constexpr size_t maxRtuFrame = 256;

// The total length (address and CRC included) of an answer to `requestFunction` whose first
// bytes are `bytes` (address first): the length once the bytes tell it, 0 while more bytes are
// needed to tell, -1 for a function without a rule here or bytes that make no such answer (a
// length beyond maxRtuFrame among them). An exception answer is 5 bytes.
int rtuAnswerLength(uint8_t requestFunction, std::span<const uint8_t> bytes);

// Where in `bytes` the answer of `unit` to `requestFunction` lies, for a receiver that takes
// whatever the line gives: the first offset at which a whole frame of that unit and function
// (or its exception) stands with a good CRC.
struct FoundAnswer {
    bool found = false;
    size_t offset = 0;
    size_t length = 0;
};
FoundAnswer findRtuAnswer(uint8_t unit, uint8_t requestFunction, std::span<const uint8_t> bytes);

// The verdict on whatever came in answer to an RTU request of `unit` and `requestFunction`:
// rcOk for its whole positive answer, rcException or rcBusy for its exception, rcCrcError when
// a frame of that unit and function came whole but its CRC failed, rcWrongResponse for bytes
// that make no such frame (noise, another device's frame, a frame cut short), rcTimeout when
// nothing came.
ResultCode judgeRtuAnswer(uint8_t unit, uint8_t requestFunction, std::span<const uint8_t> bytes);

// The verdict on a Modbus TCP answer (unit id and PDU, the MBAP header taken off) to `unit`'s
// `requestFunction`: rcOk, rcException, rcBusy, or rcWrongResponse for another unit or
// function. The length of a positive answer is not checked here.
ResultCode judgeTcpAnswer(uint8_t unit, uint8_t requestFunction, std::span<const uint8_t> frame);

// The PDU (function code first) of `unit`'s answer to `requestFunction` among what a transport's
// receiveFrame gave: on an RTU line the whole frame findRtuAnswer finds there, without address
// and CRC; on Modbus TCP what follows the unit id. Empty when there is none.
std::span<const uint8_t> pduOfAnswer(uint8_t unit, uint8_t requestFunction,
                                     std::span<const uint8_t> answer, Framing framing);

// The exception code of an exception frame (address, function | 0x80, code, ...); 0 when the
// frame is none.
uint8_t exceptionCodeOf(std::span<const uint8_t> frame);

} // namespace tarvolin
