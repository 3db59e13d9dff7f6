#include "sim/device_identity.h"

#include "sim/modbus.h"
#include "sim/radio_network.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace tarvolin::sim {
namespace {

constexpr const char* kVendorName = "Tarvolin Radio Systems";
constexpr const char* kVendorUrl = "http://www.tarvolin.example/";
// The measuring module is another maker's device.
constexpr const char* kMeterVendorName = "Kestrel Metering";
constexpr const char* kMeterVendorUrl = "http://www.kestrel-metering.example/";
constexpr uint8_t kRunIndicatorOn = 0xFF;

// What a kind of unit calls itself. The product name carries the serial number, so that no two
// units of one installation give the same identification.
struct KindTexts {
    UnitKind kind;
    const char* vendorName;
    const char* vendorUrl;
    const char* productCode;
    const char* productName;
    const char* modelName;
};

constexpr KindTexts kKinds[] = {
    {UnitKind::station, kVendorName, kVendorUrl, "TRS-700", "Radio receiving station",
     "TRS-700 receiving station"},
    {UnitKind::virtualModule, kVendorName, kVendorUrl, "TVM-500", "Virtual module",
     "TVM-500 universal module"},
    {UnitKind::measuringModule, kMeterVendorName, kMeterVendorUrl, "KM-300", "Energy meter",
     "KM-300 measuring module"},
};

// A kind without a row gets the first one, so the reference is valid for any value; the station
// row has to stay first to remain that default.
const KindTexts& textsOf(UnitKind kind) {
    const auto it = std::find_if(std::begin(kKinds), std::end(kKinds),
                                 [&](const KindTexts& k) { return k.kind == kind; });
    return it != std::end(kKinds) ? *it : kKinds[0];
}

// The read device id codes: which objects a stream covers, and whether one object is asked for.
struct ReadCode {
    uint8_t code;
    // Highest object id the code reaches, itself included.
    uint8_t lastObject;
    bool individual;
};

constexpr ReadCode kReadCodes[] = {
    {1, 2, false},                    // basic
    {2, kIdentityObjects - 1, false}, // regular
    {3, kIdentityObjects - 1, false}, // extended: the unit answers at its own level, regular
    {4, kIdentityObjects - 1, true},  // one specific object
};

// High byte, dot, low byte, both decimal and unpadded: 0x0312 gives "3.18". The longest text,
// "255.255", fits the buffer.
std::string versionText(uint16_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u", v >> 8u, v & 0xFFu);
    return text;
}

} // namespace

std::string identityObject(const UnitIdentity& identity, uint8_t objectId) {
    const KindTexts& texts = textsOf(identity.kind);
    switch (objectId) {
    case 0:
        return texts.vendorName;
    case 1:
        return texts.productCode;
    case 2:
        return versionText(identity.firmware);
    case 3:
        return texts.vendorUrl;
    case 4:
        return std::string(texts.productName) + " " + deviceIdText(identity.serial);
    case 5:
        return texts.modelName;
    default:
        return {};
    }
}

std::string serverIdText(const UnitIdentity& identity) {
    return std::string(textsOf(identity.kind).productName) + " unit " +
           std::to_string(identity.unit) + " serial " + deviceIdText(identity.serial);
}

uint8_t readDeviceIdentification(const UnitIdentity& identity, std::span<const uint8_t> pdu,
                                 Bytes& out) {
    // The length is checked in two steps: byte 1 must exist before it is read, and another MEI
    // type is answered as an illegal function whatever its length, ahead of the exact length this
    // type needs.
    if (pdu.size() < 2) return exIllegalValue;
    if (pdu[1] != kMeiDeviceIdentification) return exIllegalFunction;
    if (pdu.size() != 4) return exIllegalValue;
    const uint8_t code = pdu[2];
    const uint8_t objectId = pdu[3];
    const auto rc = std::find_if(std::begin(kReadCodes), std::end(kReadCodes),
                                 [&](const ReadCode& r) { return r.code == code; });
    if (rc == std::end(kReadCodes)) return exIllegalValue;

    uint8_t first = 0;
    uint8_t last = rc->lastObject;
    if (rc->individual) {
        // Only individual access refuses an unknown id: code 4 with id 6 ends here, while code 2
        // with id 6 sends all six objects.
        if (objectId > rc->lastObject) return exIllegalAddress;
        first = last = objectId;
    } else if (objectId <= rc->lastObject) {
        // A stream goes on from the object asked for, and starts at 0 for one it does not have.
        first = objectId;
    }

    constexpr uint8_t kNoMoreFollows = 0;
    constexpr uint8_t kNoNextObject = 0;
    // Seven header bytes, the last being the number of objects that follow: code 1 from object 1
    // gives first 1, last 2 and a count of 2.
    out = {fcEncapsulatedInterface,
           kMeiDeviceIdentification,
           code,
           kConformityLevel,
           kNoMoreFollows,
           kNoNextObject,
           static_cast<uint8_t>(last - first + 1)};
    // Each object goes out as id, length and text without a closing zero. The length has one byte,
    // so a text must stay within 255 characters.
    for (unsigned id = first; id <= last; ++id) {
        const std::string text = identityObject(identity, static_cast<uint8_t>(id));
        out.push_back(static_cast<uint8_t>(id));
        out.push_back(static_cast<uint8_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    return exNone;
}

uint8_t reportServerId(const UnitIdentity& identity, std::span<const uint8_t> pdu, Bytes& out) {
    if (pdu.size() != 1) return exIllegalValue;
    const std::string text = serverIdText(identity);
    const uint8_t serverId[] = {identity.unit, static_cast<uint8_t>(identity.kind)};
    // The byte count covers what comes after it: unit and kind, the run indicator and the text, so
    // 40 characters of text give 43.
    out = {fcReportServerId, static_cast<uint8_t>(std::size(serverId) + 1 + text.size())};
    out.insert(out.end(), std::begin(serverId), std::end(serverId));
    out.push_back(kRunIndicatorOn);
    out.insert(out.end(), text.begin(), text.end());
    return exNone;
}

} // namespace tarvolin::sim
