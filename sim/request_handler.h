// The station's Modbus request handling as a function over bytes: one request PDU (function
// code and data) for a unit in, the answer PDU or no answer out. Any input is safe: every
// count and length is checked against the bytes that are actually there.
#pragma once

#include "sim/station.h"
#include "sim/wire.h"

#include <cstdint>
#include <span>

namespace tarvolin::sim {

struct Answer {
    bool silent = false; // nothing goes back: absent unit, broadcast, empty request
    Bytes pdu;           // function code (high bit set on an exception) and data
};

// Function codes 4, 16, 17, 20, 21 and 43 (Read Device Identification, MEI type 14); any
// other gets exception 1. Malformed requests get exception 3, addresses and files the unit does
// not have exception 2.
Answer handleRequest(Station& station, uint8_t unit, std::span<const uint8_t> pdu);

Answer exceptionAnswer(uint8_t functionCode, uint8_t exceptionCode);

} // namespace tarvolin::sim
