// Who a unit says it is: Read Device Identification (function 43, MEI type 14) and Report
// Server ID (function 17), as functions over the unit's identity and the request PDU.
//
// Read Device Identification knows the basic objects 0 VendorName, 1 ProductCode,
// 2 MajorMinorRevision and the regular ones 3 VendorUrl, 4 ProductName, 5 ModelName, by stream
// (read codes 1 and 2; 3 asks for more than the unit has and gets the regular objects) or one at
// a time (read code 4); its conformity level is 0x82 (regular, individual access too). All
// objects fit one answer, so "more follows" is always 0.
#pragma once

#include "sim/wire.h"

#include <cstdint>
#include <span>
#include <string>

namespace tarvolin::sim {

// The kinds of unit the simulator serves; the number is also the device type in the server id.
enum class UnitKind : uint8_t {
    station = 1,
    virtualModule = 2,
    measuringModule = 3,
};

struct UnitIdentity {
    UnitKind kind = UnitKind::station;
    uint8_t unit = 0;
    uint32_t serial = 0;   // as the serial row type shows it: prefix and number
    uint16_t firmware = 0; // high byte major, low byte minor, as the version row type shows it
};

constexpr uint8_t kConformityLevel = 0x82;
constexpr uint8_t kIdentityObjects = 6; // objects 0 to 5

// Text of object 0 to 5; empty for any other object id.
std::string identityObject(const UnitIdentity& identity, uint8_t objectId);

// The text of Report Server ID's additional data: the kind of unit, its address and serial.
std::string serverIdText(const UnitIdentity& identity);

// Both take the whole request PDU (function code first) and put the answer PDU into `out`;
// they return the exception code, exNone when `out` holds the answer.
uint8_t readDeviceIdentification(const UnitIdentity& identity, std::span<const uint8_t> pdu,
                                 Bytes& out);
uint8_t reportServerId(const UnitIdentity& identity, std::span<const uint8_t> pdu, Bytes& out);

} // namespace tarvolin::sim
