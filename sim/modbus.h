// Modbus codes the station understands and answers with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/function_codes.h"

namespace tarvolin::sim {

enum ExceptionCode : uint8_t {
    exNone = 0,
    exIllegalFunction = 1,
    exIllegalAddress = 2,
    exIllegalValue = 3,
    exDeviceFailure = 4,
    exBusy = 6,
};

// Function codes every unit answers beyond the four of the program's own table; the measuring
// module answers the rest of Modbus too, under the engine's names (comm/function_codes.h).
enum SimFunctionCode : uint8_t {
    fcReportServerId = 17,
    fcEncapsulatedInterface = 43,
};
// MEI type of Read Device Identification inside function 43.
constexpr uint8_t kMeiDeviceIdentification = 14;

constexpr uint8_t kBroadcastUnit = 0;
constexpr uint8_t kStationUnit = 1;
constexpr uint8_t kFirstVirtualUnit = 2;
constexpr uint8_t kLastVirtualUnit = 101;
// Highest unit address a slave may have on a serial line.
constexpr uint8_t kLastSlaveUnit = 247;

// The only reference type of file records.
constexpr uint8_t kFileReferenceType = 6;
// Highest record number a file-record request may name (Modbus application protocol).
constexpr uint16_t kMaxRecordNumber = 9999;
// A PDU is at most 253 bytes: function code and 252 bytes of data.
constexpr std::size_t kMaxPdu = 253;

} // namespace tarvolin::sim
