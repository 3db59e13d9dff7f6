/*
 * Builds the two identification requests as unit and PDU, without a CRC, and takes the answers
 * apart. Each parser fills a local result and hands it to out only once its checks have passed, so
 * a false return leaves the caller's object as it was.
 */
#include "identification.h"

namespace tarvolin {

RequestFrame buildReadDeviceId(uint8_t unit, DeviceIdRead code, uint8_t objectId) {
    RequestFrame f;
    uint8_t* b = f.bytes.data();
    b[0] = unit;
    b[1] = fcEncapsulatedInterface;
    b[2] = meiReadDeviceId;
    b[3] = static_cast<uint8_t>(code);
    b[4] = objectId;
    f.length = 5;
    f.expectedLength = -1; // the objects decide: frame_length.h
    return f;
}

RequestFrame buildReportServerId(uint8_t unit) {
    RequestFrame f;
    f.bytes[0] = unit;
    f.bytes[1] = fcReportServerId;
    f.length = 2;
    f.expectedLength = -1;
    return f;
}

namespace {

// Drops bytes outside printable ASCII instead of replacing them, so zero padding vanishes from the
// text.
std::string printable(std::span<const uint8_t> bytes) {
    std::string text;
    for (const uint8_t b : bytes)
        if (b >= 0x20 && b < 0x7F) text += static_cast<char>(b);
    return text;
}

} // namespace

bool parseDeviceId(std::span<const uint8_t> pdu, DeviceIdentity& out) {
    // function, MEI type, read code, conformity, more follows, next object, object count
    constexpr size_t header = 7;
    if (pdu.size() < header || pdu[0] != fcEncapsulatedInterface || pdu[1] != meiReadDeviceId)
        return false;
    DeviceIdentity id;
    id.conformity = pdu[3];
    id.moreFollows = pdu[4] == 0xFF;
    id.nextObject = pdu[5];
    // Indexed by object id, so the order must stay that of ids 0 to 5.
    std::string* const slots[] = {&id.vendor,    &id.productCode, &id.revision,
                                  &id.vendorUrl, &id.productName, &id.modelName};
    size_t at = header;
    for (unsigned object = 0; object < pdu[6]; ++object) {
        // The first test guards the read of the length byte in the second. An object at 7 with
        // length 3 needs a PDU of at least 12 bytes.
        if (pdu.size() < at + 2 || pdu.size() < at + 2 + pdu[at + 1]) return false;
        const uint8_t objectId = pdu[at];
        const auto value = pdu.subspan(at + 2, pdu[at + 1]);
        // Objects with higher ids are stepped over, though their bounds still count; a repeated id
        // overwrites the earlier value.
        if (objectId < std::size(slots)) *slots[objectId] = printable(value);
        at += 2 + value.size();
    }
    if (at != pdu.size()) return false;
    out = id;
    return true;
}

bool parseServerId(std::span<const uint8_t> pdu, ServerId& out) {
    // The count leaves out the function code and itself: a PDU of 5 bytes must say 3.
    if (pdu.size() < 3 || pdu[0] != fcReportServerId || pdu[1] != pdu.size() - 2) return false;
    const auto data = pdu.subspan(2);
    ServerId id;
    // The run indicator is 0x00 or 0xFF; the bytes before it are the id.
    size_t run = 1;
    while (run < data.size() && run < 9 && data[run] != 0x00 && data[run] != 0xFF) ++run;
    // With data 11 22 FF 41 (hex) the search stops at 2, giving a two-byte id, running true and
    // the text "A". When offsets 1 to 8 hold no indicator, the id falls back to the first byte
    // alone.
    if (run >= data.size() || run == 9) run = 1;
    id.id.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(run));
    // An answer of just one id byte has no indicator, so running stays false and the text empty.
    if (run < data.size()) {
        id.running = data[run] == 0xFF;
        id.text = printable(data.subspan(run + 1));
    }
    out = id;
    return true;
}

} // namespace tarvolin
