// The two ways a Modbus device says what it is: Read Device Identification (function 43, MEI
// type 14) and Report Server ID (function 17). Requests as address + PDU, answers read from the
// PDU. Pure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "comm/requests.h"

namespace tarvolin {

constexpr uint8_t fcReportServerId = 17;
constexpr uint8_t fcEncapsulatedInterface = 43;
constexpr uint8_t meiReadDeviceId = 14;

// Read codes of Read Device Identification.
enum class DeviceIdRead : uint8_t { basic = 1, regular = 2, extended = 3, specific = 4 };

RequestFrame buildReadDeviceId(uint8_t unit, DeviceIdRead code, uint8_t objectId = 0);
RequestFrame buildReportServerId(uint8_t unit);

struct DeviceIdentity {
    std::string vendor;      // object 0
    std::string productCode; // object 1
    std::string revision;    // object 2
    std::string vendorUrl;   // object 3
    std::string productName; // object 4
    std::string modelName;   // object 5
    uint8_t conformity = 0;
    bool moreFollows = false;
    uint8_t nextObject = 0;
};

// The PDU of a positive answer (function code first); false when it is not a well-formed Read
// Device Identification answer (an object running past the end among them).
bool parseDeviceId(std::span<const uint8_t> pdu, DeviceIdentity& out);

struct ServerId {
    std::vector<uint8_t> id; // the server id bytes, as many as the device chose
    bool running = false;    // run indicator 0xFF
    std::string text;        // the printable part of what follows
};

// The PDU of a positive Report Server ID answer: byte count, then the server id and run
// indicator and any additional data. Which bytes are the id is the device's choice; the first
// byte is taken as the id and the next as the run indicator, the rest as additional data. False
// when the byte count does not match.
bool parseServerId(std::span<const uint8_t> pdu, ServerId& out);

} // namespace tarvolin
