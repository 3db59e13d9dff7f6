#include "frame_length.h"

#include "crc16.h"
#include "function_codes.h"

namespace tarvolin {

namespace {

// Bytes after the byte count of an answer whose third byte counts the data: address, function,
// byte count, data, CRC.
int countedLength(std::span<const uint8_t> bytes) {
    if (bytes.size() < 3) return 0;
    return 5 + bytes[2];
}

// Read Device Identification (43/14): MEI type, read code, conformity, more follows, next
// object, number of objects, then each object as id, length, value.
int deviceIdLength(std::span<const uint8_t> bytes) {
    constexpr size_t header = 8; // address, 43, 14, read code, conformity, more, next, count
    if (bytes.size() < 3) return 0;
    if (bytes[2] != 14) return -1;
    if (bytes.size() < header) return 0;
    size_t at = header;
    for (unsigned object = 0; object < bytes[7]; ++object) {
        if (bytes.size() < at + 2) return 0;
        at += 2 + bytes[at + 1];
        if (at + 2 > maxRtuFrame) return -1;
    }
    return static_cast<int>(at + 2);
}

} // namespace

int rtuAnswerLength(uint8_t requestFunction, std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return 0;
    if (bytes[1] == (requestFunction | fcExceptionFlag)) return 5;
    if (bytes[1] != requestFunction) return -1;
    switch (requestFunction) {
    case 1: case 2: case 3: case 4: case 12: case 17: case 20: case 21: case 23:
        return countedLength(bytes);
    case 5: case 6: case 8: case 15: case 16:
        return 8;
    case 22:
        return 10;
    case 24: {
        if (bytes.size() < 4) return 0;
        const int length = 6 + ((bytes[2] << 8) | bytes[3]);
        return length > static_cast<int>(maxRtuFrame) ? -1 : length;
    }
    case 43:
        return deviceIdLength(bytes);
    default:
        return -1;
    }
}

FoundAnswer findRtuAnswer(uint8_t unit, uint8_t requestFunction, std::span<const uint8_t> bytes) {
    for (size_t at = 0; at + 5 <= bytes.size(); ++at) {
        if (bytes[at] != unit) continue;
        const auto rest = bytes.subspan(at);
        const int length = rtuAnswerLength(requestFunction, rest);
        if (length <= 0 || rest.size() < static_cast<size_t>(length)) continue;
        if (crc16(rest.data(), static_cast<size_t>(length)) == 0)
            return {true, at, static_cast<size_t>(length)};
    }
    return {};
}

ResultCode judgeRtuAnswer(uint8_t unit, uint8_t requestFunction, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return rcTimeout;
    const FoundAnswer answer = findRtuAnswer(unit, requestFunction, bytes);
    if (answer.found) {
        const auto frame = bytes.subspan(answer.offset, answer.length);
        if (frame[1] & fcExceptionFlag) return frame[2] == 6 ? rcBusy : rcException;
        return rcOk;
    }
    // A frame of the right unit and function, whole by its own length, that failed its CRC.
    if (bytes[0] == unit) {
        const int length = rtuAnswerLength(requestFunction, bytes);
        if (length > 0 && bytes.size() >= static_cast<size_t>(length)) return rcCrcError;
    }
    return rcWrongResponse;
}

ResultCode judgeTcpAnswer(uint8_t unit, uint8_t requestFunction, std::span<const uint8_t> frame) {
    if (frame.empty()) return rcTimeout;
    if (frame.size() < 2 || frame[0] != unit) return rcWrongResponse;
    if (frame[1] == requestFunction) return rcOk;
    if (frame[1] == (requestFunction | fcExceptionFlag) && frame.size() == 3)
        return frame[2] == 6 ? rcBusy : rcException;
    return rcWrongResponse;
}

uint8_t exceptionCodeOf(std::span<const uint8_t> frame) {
    if (frame.size() < 3 || !(frame[1] & fcExceptionFlag)) return 0;
    return frame[2];
}

} // namespace tarvolin
