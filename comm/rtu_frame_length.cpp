#include "rtu_frame_length.h"

#include <algorithm>

#include "comm/byte_order.h"
#include "comm/crc16.h"
#include "comm/function_codes.h"
#include "comm/requests.h"

namespace tarvolin {

namespace {

// How one side of a function's exchange gives its length.
struct Size {
    enum class Kind : uint8_t {
        fixed,          // always `extra` bytes
        count8,         // `extra` bytes plus the byte count at `at`
        count16,        // `extra` bytes plus the 16-bit byte count at `at`
        meiRequest,     // Read Device Identification: 7 bytes for MEI type 14
        deviceIdAnswer, // its objects, each with its own length, say where it ends
    };
    Kind kind;
    uint8_t at;
    uint8_t extra;
};

constexpr Size fixed(uint8_t length) {
    return {Size::Kind::fixed, 0, length};
}
constexpr Size count8(uint8_t at, uint8_t extra) {
    return {Size::Kind::count8, at, extra};
}
constexpr Size count16(uint8_t at, uint8_t extra) {
    return {Size::Kind::count16, at, extra};
}

// What the request says of its positive answer's length.
enum class Asked : uint8_t {
    nothing,     // the answer's byte count decides
    answerSize,  // the answer's length is fixed
    bitsAt4,     // byte count of the bits counted at 4
    wordsAt4,    // byte count of the registers counted at 4
    fileRecords, // a sub-response per sub-request, each its registers
    echo,        // the answer repeats the request
    echoHead,    // the answer repeats the request's address and quantity, 8 bytes
};

struct FunctionLengths {
    uint8_t function;
    Size request;
    Size answer;
    Asked asked;
};

constexpr uint8_t fcReadDeviceId = 43;
constexpr uint8_t kMeiDeviceId = 14;

constexpr FunctionLengths functionTable[] = {
    {1, fixed(8), count8(2, 5), Asked::bitsAt4},          // Read Coils
    {2, fixed(8), count8(2, 5), Asked::bitsAt4},          // Read Discrete Inputs
    {3, fixed(8), count8(2, 5), Asked::wordsAt4},         // Read Holding Registers
    {4, fixed(8), count8(2, 5), Asked::wordsAt4},         // Read Input Registers
    {5, fixed(8), fixed(8), Asked::echo},                 // Write Single Coil
    {6, fixed(8), fixed(8), Asked::echo},                 // Write Single Register
    {7, fixed(4), fixed(5), Asked::answerSize},           // Read Exception Status
    {8, fixed(8), fixed(8), Asked::answerSize},           // Diagnostics: not all sub-functions echo
    {11, fixed(4), fixed(8), Asked::answerSize},          // Get Comm Event Counter
    {12, fixed(4), count8(2, 5), Asked::nothing},         // Get Comm Event Log
    {15, count8(6, 9), fixed(8), Asked::echoHead},        // Write Multiple Coils
    {16, count8(6, 9), fixed(8), Asked::echoHead},        // Write Multiple Registers
    {17, fixed(4), count8(2, 5), Asked::nothing},         // Report Server ID
    {20, count8(2, 5), count8(2, 5), Asked::fileRecords}, // Read File Record
    {21, count8(2, 5), count8(2, 5), Asked::echo},        // Write File Record
    {22, fixed(10), fixed(10), Asked::echo},              // Mask Write Register
    {23, count8(10, 13), count8(2, 5), Asked::wordsAt4},  // Read/Write Multiple Registers
    {24, fixed(6), count16(2, 6), Asked::nothing},        // Read FIFO Queue
    {fcReadDeviceId,
     {Size::Kind::meiRequest, 0, 0},
     {Size::Kind::deviceIdAnswer, 0, 0},
     Asked::nothing},
};

const FunctionLengths* lengthsOf(uint8_t function) {
    for (const FunctionLengths& f : functionTable)
        if (f.function == function) return &f;
    return nullptr;
}

FrameLength lengthOf(size_t length) {
    if (length > maxRtuFrame) return {FrameLength::Status::tooLong, length};
    return {FrameLength::Status::known, length};
}

constexpr FrameLength needMore{FrameLength::Status::needMore, 0};
constexpr FrameLength unknownLength{FrameLength::Status::unknown, 0};

// address 2B 0E code conformity more next count, then per object: id, length, value; CRC.
FrameLength deviceIdAnswerLength(std::span<const uint8_t> head) {
    constexpr size_t objectsAt = 8;
    if (head.size() < 3) return needMore;
    if (head[2] != kMeiDeviceId) return unknownLength;
    if (head.size() < objectsAt) return needMore;
    size_t at = objectsAt;
    for (unsigned object = 0; object < head[7]; ++object) {
        if (at + 2 > maxRtuFrame) return lengthOf(at + 2);
        if (head.size() < at + 2) return needMore;
        at += 2 + size_t{head[at + 1]};
    }
    return lengthOf(at + 2);
}

FrameLength sizeOf(const Size& size, std::span<const uint8_t> head) {
    switch (size.kind) {
    case Size::Kind::fixed:
        return lengthOf(size.extra);
    case Size::Kind::count8:
        if (head.size() <= size.at) return needMore;
        return lengthOf(size_t{size.extra} + head[size.at]);
    case Size::Kind::count16:
        if (head.size() <= size_t{size.at} + 1u) return needMore;
        return lengthOf(size_t{size.extra} + getBe16(&head[size.at]));
    case Size::Kind::meiRequest:
        if (head.size() < 3) return needMore;
        return head[2] == kMeiDeviceId ? lengthOf(7) : unknownLength;
    case Size::Kind::deviceIdAnswer:
        return deviceIdAnswerLength(head);
    }
    return unknownLength;
}

// One rule a plausible request keeps.
struct FieldRule {
    enum class Check : uint8_t {
        range8,    // the byte at `at` lies in [low, high]
        range16,   // the 16-bit number at `at` lies in [low, high]
        either8,   // the byte at `at` is low or high
        bitCount,  // the byte at `at` is the bytes of the bits counted at `low`
        wordCount, // the byte at `at` is the bytes of the registers counted at `low`
    };
    uint8_t function;
    Check check;
    uint8_t at;
    uint16_t low;
    uint16_t high;
};

using Check = FieldRule::Check;

// The limits of the Modbus application protocol.
constexpr FieldRule requestRules[] = {
    {fcReadCoils, Check::range16, 4, 1, maxReadBits},
    {fcReadDiscreteInputs, Check::range16, 4, 1, maxReadBits},
    {fcReadHoldingRegisters, Check::range16, 4, 1, maxReadRegisters},
    {fcReadInputRegisters, Check::range16, 4, 1, maxReadRegisters},
    {fcWriteSingleCoil, Check::either8, 4, 0x00, 0xFF},
    {fcWriteSingleCoil, Check::range8, 5, 0, 0},
    {8, Check::range16, 2, 0, 20}, // Diagnostics: its sub-functions
    {fcWriteMultipleCoils, Check::range16, 4, 1, maxWriteCoils},
    {fcWriteMultipleCoils, Check::bitCount, 6, 4, 0},
    {fcWriteMultipleRegisters, Check::range16, 4, 1, maxWriteRegisters},
    {fcWriteMultipleRegisters, Check::wordCount, 6, 4, 0},
    {fcReadFileRecord, Check::range8, 2, 7, 245},
    {fcReadFileRecord, Check::range8, 3, 6, 6}, // reference type
    {fcWriteFileRecord, Check::range8, 2, 9, 251},
    {fcWriteFileRecord, Check::range8, 3, 6, 6},
    {fcReadWriteMultipleRegisters, Check::range16, 4, 1, maxReadWriteReadRegisters},
    {fcReadWriteMultipleRegisters, Check::range16, 8, 1, maxReadWriteWriteRegisters},
    {fcReadWriteMultipleRegisters, Check::wordCount, 10, 8, 0},
    {fcReadDeviceId, Check::range8, 2, kMeiDeviceId, kMeiDeviceId},
    {fcReadDeviceId, Check::range8, 3, 1, 4}, // basic, regular, extended, one object
};

// True also when the bytes the rule reads have not come yet.
bool keeps(const FieldRule& rule, std::span<const uint8_t> head) {
    const size_t last = rule.at + (rule.check == Check::range16 ? 1u : 0u);
    const bool counted = rule.check == Check::bitCount || rule.check == Check::wordCount;
    if (head.size() <= last || (counted && head.size() <= size_t{rule.low} + 1u)) return true;
    const uint8_t byte = head[rule.at];
    switch (rule.check) {
    case Check::range8:
        return byte >= rule.low && byte <= rule.high;
    case Check::range16: {
        const uint16_t value = getBe16(&head[rule.at]);
        return value >= rule.low && value <= rule.high;
    }
    case Check::either8:
        return byte == rule.low || byte == rule.high;
    case Check::bitCount:
        return byte == packedBitBytes(getBe16(&head[rule.low]));
    case Check::wordCount:
        return byte == 2 * size_t{getBe16(&head[rule.low])};
    }
    return false;
}

constexpr uint8_t kHighestUnit = 247;
constexpr uint8_t kHighestExceptionCode = 11;

size_t fileRecordAnswerLength(std::span<const uint8_t> request) {
    constexpr size_t subRequest = 7; // reference type, file, record, length
    constexpr size_t firstAt = 3;
    if (request.size() < firstAt) return 0;
    const size_t count = request[2] / subRequest;
    if (count == 0 || request.size() < firstAt + count * subRequest) return 0;
    size_t length = 5; // address, function, byte count, CRC
    for (size_t i = 0; i < count; ++i) {
        const uint16_t words = getBe16(&request[firstAt + i * subRequest + 5]);
        length += 2 + 2 * size_t{words}; // sub-response length, reference type, data
    }
    return length;
}

} // namespace

FrameLength rtuFrameLength(std::span<const uint8_t> head, FrameRole role) {
    if (head.size() < 2) return needMore;
    const uint8_t function = head[1];
    if (function & fcExceptionFlag) return role == FrameRole::answer ? lengthOf(5) : unknownLength;
    const FunctionLengths* f = lengthsOf(function);
    if (!f) return unknownLength;
    return sizeOf(role == FrameRole::request ? f->request : f->answer, head);
}

size_t askedAnswerLength(std::span<const uint8_t> request) {
    if (request.size() < 2) return 0;
    const FunctionLengths* f = lengthsOf(request[1]);
    if (!f) return 0;
    size_t length = 0;
    switch (f->asked) {
    case Asked::nothing:
        return 0;
    case Asked::answerSize:
    case Asked::echoHead:
        length = f->answer.extra;
        break;
    case Asked::bitsAt4:
        if (request.size() < 6) return 0;
        length = 5 + size_t{packedBitBytes(getBe16(&request[4]))};
        break;
    case Asked::wordsAt4:
        if (request.size() < 6) return 0;
        length = 5 + 2 * size_t{getBe16(&request[4])};
        break;
    case Asked::fileRecords:
        length = fileRecordAnswerLength(request);
        break;
    case Asked::echo: {
        const FrameLength own = sizeOf(f->request, request);
        length = own.status == FrameLength::Status::known ? own.length : 0;
        break;
    }
    }
    return length <= maxRtuFrame ? length : 0;
}

bool answerAsAsked(std::span<const uint8_t> request, std::span<const uint8_t> answer) {
    constexpr size_t echoedHead = 6; // address, function, start, quantity
    if (request.size() < 2 || answer.size() < 2 || answer[0] != request[0]) return false;
    if (answer[1] == (request[1] | fcExceptionFlag)) return true;
    if (answer[1] != request[1]) return false;
    const size_t asked = askedAnswerLength(request);
    if (asked != 0 && answer.size() != asked) return false;
    const FunctionLengths* f = lengthsOf(request[1]);
    if (!f) return true;
    switch (f->asked) {
    case Asked::echo:
        return std::equal(answer.begin(), answer.end(), request.begin());
    case Asked::echoHead:
        return request.size() >= echoedHead &&
               std::equal(answer.begin(), answer.begin() + echoedHead, request.begin());
    default:
        return true;
    }
}

bool echoesRequest(std::span<const uint8_t> request, std::span<const uint8_t> answer) {
    constexpr size_t echoedHead = 6; // address, function, start, quantity
    constexpr size_t crcBytes = 2;
    if (request.size() < 2 || answer.size() < echoedHead) return false;
    const FunctionLengths* f = lengthsOf(request[1]);
    if (!f) return false;
    switch (f->asked) {
    case Asked::echo:
        return answer.size() == request.size() &&
               std::equal(answer.begin(), answer.end() - crcBytes, request.begin());
    case Asked::echoHead:
        return request.size() >= echoedHead &&
               std::equal(answer.begin(), answer.begin() + echoedHead, request.begin());
    default:
        return false;
    }
}

bool plausibleException(std::span<const uint8_t> answer) {
    return answer.size() < 3 || (answer[2] >= 1 && answer[2] <= kHighestExceptionCode);
}

bool plausibleRequest(std::span<const uint8_t> head) {
    if (head.empty() || head[0] > kHighestUnit) return false;
    if (head.size() < 2) return true;
    if (!lengthsOf(head[1])) return false;
    for (const FieldRule& rule : requestRules)
        if (rule.function == head[1] && !keeps(rule, head)) return false;
    return true;
}

bool plausibleAnswer(std::span<const uint8_t> head) {
    if (head.empty() || head[0] == 0 || head[0] > kHighestUnit) return false;
    if (head.size() < 2) return true;
    if (!(head[1] & fcExceptionFlag)) return lengthsOf(head[1]) != nullptr;
    return plausibleException(head);
}

bool rtuCrcOk(std::span<const uint8_t> frame) {
    return frame.size() >= 4 && crc16(frame.data(), frame.size()) == 0;
}

} // namespace tarvolin
