/*
 * Cuts received bytes into requests and wraps PDUs for the RTU line and Modbus TCP. The two take
 * functions work on a buffer the caller keeps between reads: rtuRequestLength or checkMbap sizes
 * the request at its front, the callback gets it, and an incomplete rest stays for the next call.
 * For RTU the caller also reports silence, without which a frame of unknown length is not handed
 * over.
 */
#include "sim/framing.h"

#include "comm/byte_order.h"
#include "comm/crc16.h"

namespace tarvolin::sim {

std::size_t rtuRequestLength(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return 0;
    // Address, function code, then by function code (Modbus over serial line, section 2.5.1).
    auto withCount = [&](std::size_t countAt, std::size_t extra) -> std::size_t {
        if (bytes.size() <= countAt) return 0;
        // Bytes up to and including the count, the counted data, then `extra` for the CRC: writing
        // two registers with function 16 gives 6 + 1 + 4 + 2 = 13.
        return countAt + 1 + bytes[countAt] + extra;
    };
    switch (bytes[1]) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
        return 8;
    case 7:
    case 11:
    case 12:
    case 17:
        return 4;
    case 15:
    case 16:
        return withCount(6, 2);
    case 20:
    case 21:
        return withCount(2, 2);
    case 22:
        return 10;
    case 23:
        return withCount(10, 2);
    case 24:
        return 6;
    default:
        return kUnknownLength;
    }
}

bool rtuCrcValid(std::span<const uint8_t> frame) {
    // A CRC run over a frame together with its own CRC, low byte first, comes out as 0.
    return frame.size() >= 4 && crc16(frame.data(), frame.size()) == 0;
}

Bytes rtuFrame(uint8_t unit, std::span<const uint8_t> pdu) {
    Bytes frame{unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    const uint16_t crc = crc16(frame.data(), frame.size());
    appendLe16(frame, crc);
    return frame;
}

MbapCheck checkMbap(std::span<const uint8_t> bytes) {
    if (bytes.size() < 6) return {};
    const uint16_t protocol = getBe16(&bytes[2]);
    const uint16_t length = getBe16(&bytes[4]);
    // Tested before waiting for the body, so a wrong header is reported at once and not after
    // bytes that may never come.
    if (protocol != 0 || length < kMinMbapLength || length > kMaxMbapLength)
        return {MbapStatus::Bad, 0};
    // The length field counts from the unit identifier, which follows six bytes: a 5-byte PDU has
    // length 6 and 12 bytes in total.
    const std::size_t total = 6u + length;
    if (bytes.size() < total) return {};
    return {MbapStatus::Complete, total};
}

Bytes mbapFrame(uint16_t transactionId, uint8_t unit, std::span<const uint8_t> pdu) {
    Bytes frame;
    appendBe16(frame, transactionId);
    appendBe16(frame, 0);
    appendBe16(frame, static_cast<uint16_t>(pdu.size() + 1));
    frame.push_back(unit);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

bool takeTcpRequests(Bytes& in, const std::function<bool(std::span<const uint8_t>)>& take) {
    std::size_t used = 0;
    for (;;) {
        const MbapCheck check = checkMbap(std::span(in).subspan(used));
        if (check.status == MbapStatus::NeedMore) break;
        // Requests ahead of the bad header have been handed over by now, although `in` still holds
        // them.
        if (check.status == MbapStatus::Bad) return false;
        const std::size_t at = used;
        // Counted before the call, so a request whose callback returns false is removed as well.
        used += check.length;
        if (!take(std::span(in).subspan(at, check.length))) break;
    }
    // Erased once, after the loop, because the spans given to `take` point into `in`; the callback
    // must not change that buffer.
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

void takeRtuRequests(Bytes& in, bool silence,
                     const std::function<void(std::span<const uint8_t>, bool)>& take) {
    while (!in.empty()) {
        std::size_t length = rtuRequestLength(in);
        // kUnknownLength is the largest size_t and would pass for an incomplete frame below, so it
        // is tested first.
        if (length == kUnknownLength) {
            if (!silence && in.size() <= kMaxRtuFrame) return;
            if (in.size() > kMaxRtuFrame) {
                in.clear();
                return;
            }
            length = in.size(); // the silence ends the frame
        } else if (length == 0 || length > in.size()) {
            // Not complete: wait, unless the line has fallen silent or it cannot fit a frame.
            if (!silence && length <= kMaxRtuFrame && in.size() <= kMaxRtuFrame) return;
            in.clear();
            return;
        }
        // A copy, because the erase below would invalidate a view before `take` runs.
        const Bytes frame(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(length));
        if (!rtuCrcValid(frame)) {
            take(frame, false);
            in.clear();
            return;
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(length));
        take(frame, true);
    }
}

} // namespace tarvolin::sim
