/*
 * Turns a Modbus request PDU into calls on a Station and builds the answer PDU. handleRequest
 * first settles whether the unit answers at all, then picks a handler by function code; the
 * handlers check lengths before they read fields and turn a non-zero code from the station into an
 * exception answer. File requests go through parsing and a check of each sub-request before the
 * first one is carried out. Parsed write data stays a view into the request, so the request bytes
 * must outlive the handling.
 */
#include "sim/request_handler.h"

#include "comm/byte_order.h"
#include "sim/device_identity.h"
#include "sim/modbus.h"

#include <vector>

namespace tarvolin::sim {
namespace {

constexpr uint16_t kMaxWriteRegisters = 123;
constexpr std::size_t kSubRequestBytes = 7; // reference type, file, record, length

struct FileRef {
    uint16_t file;
    uint16_t record;
    uint16_t words;
    std::span<const uint8_t> data; // writes only
};

Answer readInputRegisters(Station& st, uint8_t unit, std::span<const uint8_t> pdu) {
    if (pdu.size() != 5) return exceptionAnswer(fcReadInputRegisters, exIllegalValue);
    const uint16_t start = getBe16(&pdu[1]);
    const uint16_t quantity = getBe16(&pdu[3]);
    Answer a;
    // The head goes in first because the same vector is handed to the station for the register
    // bytes; on an exception it is dropped. Ten registers give byte count 20.
    a.pdu = {fcReadInputRegisters, static_cast<uint8_t>(2 * quantity)};
    if (const uint8_t ex = st.readInputRegisters(unit, start, quantity, a.pdu))
        return exceptionAnswer(fcReadInputRegisters, ex);
    return a;
}

Answer writeMultipleRegisters(Station& st, uint8_t unit, std::span<const uint8_t> pdu) {
    if (pdu.size() < 6) return exceptionAnswer(fcWriteMultipleRegisters, exIllegalValue);
    const uint16_t start = getBe16(&pdu[1]);
    const uint16_t quantity = getBe16(&pdu[3]);
    const uint8_t byteCount = pdu[5];
    // Two registers need byte count 4 and a PDU of 6 + 4 = 10 bytes. The station is handed
    // everything from byte 6 on, so a mismatch has to end here.
    if (quantity == 0 || quantity > kMaxWriteRegisters || byteCount != 2 * quantity ||
        pdu.size() != 6u + byteCount)
        return exceptionAnswer(fcWriteMultipleRegisters, exIllegalValue);
    if (const uint8_t ex = st.writeRegisters(unit, start, quantity, pdu.subspan(6)))
        return exceptionAnswer(fcWriteMultipleRegisters, ex);
    Answer a;
    a.pdu.assign(pdu.begin(), pdu.begin() + 5);
    return a;
}

// Sub-requests of a file-record request; false when the byte count or a sub-request does not
// match the bytes present. A sub-request of another reference type gives exception 2.
uint8_t parseFileRefs(std::span<const uint8_t> pdu, bool withData, std::vector<FileRef>& refs) {
    if (pdu.size() < 2 || pdu[1] != pdu.size() - 2) return exIllegalValue;
    std::span<const uint8_t> rest = pdu.subspan(2);
    if (rest.empty()) return exIllegalValue;
    while (!rest.empty()) {
        if (rest.size() < kSubRequestBytes) return exIllegalValue;
        FileRef ref{getBe16(&rest[1]), getBe16(&rest[3]), getBe16(&rest[5]), {}};
        if (rest[0] != kFileReferenceType || ref.record > kMaxRecordNumber) return exIllegalAddress;
        // Each pass removes at least these 7 bytes, which ends the loop. A write of 2 words
        // removes 11 in all, a read just the 7.
        rest = rest.subspan(kSubRequestBytes);
        if (withData) {
            const std::size_t bytes = 2u * ref.words;
            if (rest.size() < bytes) return exIllegalValue;
            ref.data = rest.first(bytes);
            rest = rest.subspan(bytes);
        }
        refs.push_back(ref);
    }
    return exNone;
}

Answer readFileRecord(Station& st, uint8_t unit, std::span<const uint8_t> pdu) {
    std::vector<FileRef> refs;
    if (const uint8_t ex = parseFileRefs(pdu, false, refs))
        return exceptionAnswer(fcReadFileRecord, ex);
    // Every sub-response, at its longest, must fit the answer PDU.
    std::size_t longest = 2;
    // Checks all sub-requests before any read, since reading may take a pending record from a
    // queue and a refused request should lose none. Two reads of 60 words add up to 2 + 122 + 122
    // = 246.
    for (const FileRef& r : refs) {
        if (const uint8_t ex = st.checkFileRead(unit, r.file, r.record, r.words))
            return exceptionAnswer(fcReadFileRecord, ex);
        longest += 2u + 2u * r.words;
    }
    if (longest > kMaxPdu) return exceptionAnswer(fcReadFileRecord, exIllegalValue);

    Answer a;
    a.pdu = {fcReadFileRecord, 0};
    bool anyData = false;
    for (const FileRef& r : refs) {
        Bytes data;
        st.readFileRecord(unit, r.file, r.record, r.words, data);
        // One sub-response with data is enough to keep them all; an empty one beside it stays as
        // length 1 and the reference type.
        anyData = anyData || !data.empty();
        a.pdu.push_back(static_cast<uint8_t>(1 + data.size()));
        a.pdu.push_back(kFileReferenceType);
        a.pdu.insert(a.pdu.end(), data.begin(), data.end());
    }
    // Nothing pending anywhere: an empty answer, byte count 0.
    if (!anyData) a.pdu.resize(2);
    // Filled in last, since records may come back shorter than asked.
    a.pdu[1] = static_cast<uint8_t>(a.pdu.size() - 2);
    return a;
}

Answer writeFileRecord(Station& st, uint8_t unit, std::span<const uint8_t> pdu) {
    std::vector<FileRef> refs;
    if (const uint8_t ex = parseFileRefs(pdu, true, refs))
        return exceptionAnswer(fcWriteFileRecord, ex);
    // A separate pass, so that a refusal of the third sub-request comes before the first has
    // written anything.
    for (const FileRef& r : refs)
        if (const uint8_t ex = st.checkFileWrite(unit, r.file, r.record, r.data))
            return exceptionAnswer(fcWriteFileRecord, ex);
    for (const FileRef& r : refs)
        if (const uint8_t ex = st.writeFileRecord(unit, r.file, r.record, r.data))
            return exceptionAnswer(fcWriteFileRecord, ex);
    Answer a;
    a.pdu.assign(pdu.begin(), pdu.end()); // the answer echoes the request
    return a;
}

// Functions 17 and 43: what the unit says of itself.
Answer identify(const Station& st, uint8_t unit, std::span<const uint8_t> pdu,
                uint8_t (*rule)(const UnitIdentity&, std::span<const uint8_t>, Bytes&)) {
    const std::optional<UnitIdentity> identity = st.identity(unit);
    if (!identity) return exceptionAnswer(pdu[0], exIllegalAddress);
    Answer a;
    // The rule gets an empty vector, so it has to write the whole answer, function code included.
    if (const uint8_t ex = rule(*identity, pdu, a.pdu)) return exceptionAnswer(pdu[0], ex);
    return a;
}

} // namespace

Answer exceptionAnswer(uint8_t functionCode, uint8_t exceptionCode) {
    Answer a;
    // Function 16 comes back as 0x90.
    a.pdu = {static_cast<uint8_t>(functionCode | 0x80), exceptionCode};
    return a;
}

Answer handleRequest(Station& station, uint8_t unit, std::span<const uint8_t> pdu) {
    if (pdu.empty() || pdu.size() > kMaxPdu) return Answer{true, {}};
    const bool broadcast = unit == kBroadcastUnit;
    if (!broadcast && !station.answers(unit)) return Answer{true, {}};
    // Counted after the silent returns above, so requests for absent units do not count, while
    // broadcasts do.
    station.countRequest();
    const uint8_t fc = pdu[0];
    Answer a;
    // The return values of both handlers are dropped: even a malformed broadcast gets no
    // exception.
    if (broadcast) {
        // Writes reach every unit, and none answers a broadcast.
        if (fc == fcWriteMultipleRegisters) writeMultipleRegisters(station, unit, pdu);
        if (fc == fcWriteFileRecord) writeFileRecord(station, unit, pdu);
        return Answer{true, {}};
    }
    switch (fc) {
    case fcReadInputRegisters:
        return readInputRegisters(station, unit, pdu);
    case fcWriteMultipleRegisters:
        return writeMultipleRegisters(station, unit, pdu);
    case fcReadFileRecord:
        return readFileRecord(station, unit, pdu);
    case fcWriteFileRecord:
        return writeFileRecord(station, unit, pdu);
    case fcReportServerId:
        return identify(station, unit, pdu, reportServerId);
    case fcEncapsulatedInterface:
        return identify(station, unit, pdu, readDeviceIdentification);
    default:
        return exceptionAnswer(static_cast<uint8_t>(fc & 0x7F), exIllegalFunction);
    }
}

} // namespace tarvolin::sim
