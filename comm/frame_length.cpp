/*
 * Judges the bytes that came back for a request: where the answer lies, whether it is whole, and
 * which result code it earns. On an RTU line findRtuAnswer searches the bytes, using
 * rtuAnswerLength and the CRC, and judgeRtuAnswer and pduOfAnswer build on what it finds. A TCP
 * frame is judged by unit and function alone. Nothing is kept between calls.
 */
#include "frame_length.h"

#include "crc16.h"
#include "function_codes.h"
#include "rtu_frame_length.h"

namespace tarvolin {

int rtuAnswerLength(uint8_t requestFunction, std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return 0;
    // For request function 3, only 3 and 0x83 pass; another function code can never become this
    // answer, so waiting for more bytes is pointless.
    if (bytes[1] != requestFunction && bytes[1] != (requestFunction | fcExceptionFlag)) return -1;
    const FrameLength length = rtuFrameLength(bytes, FrameRole::answer);
    switch (length.status) {
    case FrameLength::Status::needMore:
        return 0;
    case FrameLength::Status::known:
        return static_cast<int>(length.length);
    case FrameLength::Status::unknown:
    case FrameLength::Status::tooLong:
        break;
    }
    return -1;
}

FoundAnswer findRtuAnswer(uint8_t unit, uint8_t requestFunction, std::span<const uint8_t> bytes) {
    // Five bytes are the shortest whole frame: address, function, exception code and two CRC
    // bytes.
    for (size_t at = 0; at + 5 <= bytes.size(); ++at) {
        if (bytes[at] != unit) continue;
        const auto rest = bytes.subspan(at);
        const int length = rtuAnswerLength(requestFunction, rest);
        if (length <= 0 || rest.size() < static_cast<size_t>(length)) continue;
        // The sum runs over the frame's own CRC too, so an intact frame gives 0.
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
        // Only a frame at the very start counts as damaged. ModbusLink repeats a request after a
        // CRC error but not after a wrong response.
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

std::span<const uint8_t> pduOfAnswer(uint8_t unit, uint8_t requestFunction,
                                     std::span<const uint8_t> answer, Framing framing) {
    if (framing == Framing::tcp)
        return answer.size() >= 2 && answer[0] == unit ? answer.subspan(1)
                                                       : std::span<const uint8_t>{};
    const FoundAnswer found = findRtuAnswer(unit, requestFunction, answer);
    if (!found.found) return {};
    // Drops the address in front and two CRC bytes behind: a 7-byte frame leaves a 4-byte PDU.
    return answer.subspan(found.offset + 1, found.length - 3);
}

uint8_t exceptionCodeOf(std::span<const uint8_t> frame) {
    if (frame.size() < 3 || !(frame[1] & fcExceptionFlag)) return 0;
    return frame[2];
}

} // namespace tarvolin
