// The measuring module's Modbus request handling as a function over bytes, as the station's is
// (request_handler.h): one request PDU for a unit in, the answer PDU or no answer out. Any input
// is safe: every count and length is checked against the bytes that are there.
#pragma once

#include "sim/measuring_module.h"
#include "sim/request_handler.h"

#include <cstdint>
#include <span>

namespace tarvolin::sim {

// Function codes 1, 2, 3, 4, 5, 6, 15, 16, 23, 17 and 43 (Read Device Identification, MEI type
// 14); the file-record functions and any other get exception 1 (illegal function). As the Modbus
// Application Protocol orders the checks: a request of the wrong length, a quantity outside the
// protocol's limits or a byte count that does not match it gets exception 3; an address the
// module does not have, or a write to one it has read-only, exception 2; a setting outside its
// range exception 3. A broadcast (unit 0) carries out the writes 5, 6, 15 and 16 and is never
// answered; a unit other than the module's gets no answer.
Answer handleModuleRequest(MeasuringModule& module, uint8_t unit, std::span<const uint8_t> pdu);

} // namespace tarvolin::sim
