#include "frame_info.h"

#include <cstdio>

#include "comm/byte_order.h"
#include "comm/mbap.h"

namespace tarvolin {

namespace {

struct FunctionRow {
    uint8_t code;
    const char* name;
    bool fileService;
    // The request names no register or quantity (Report Server ID, Read Device
    // Identification): start and length stay 0.
    bool noRegisters = false;
};

// The functions a Modbus master meets, all of which the engine sends: the station's 4, 16, 20
// and 21, a scan's 17 and 43, and the rest for other devices.
constexpr FunctionRow functionTable[] = {
    {1, "Read Coils", false},
    {2, "Read Discrete Inputs", false},
    {3, "Read Holding Registers", false},
    {4, "Read Input Registers", false},
    {5, "Write Single Coil", false},
    {6, "Write Single Register", false},
    {15, "Write Multiple Coils", false},
    {16, "Write Multiple Registers", false},
    {17, "Report Server ID", false, true},
    {20, "Read File Record", true},
    {21, "Write File Record", true},
    {23, "Read/Write Multiple Registers", false},
    {43, "Read Device Identification", false, true},
};

const FunctionRow* findFunction(uint8_t code) {
    for (const FunctionRow& row : functionTable)
        if (row.code == code) return &row;
    return nullptr;
}

// Both bytes must be there: a field cut off after its high byte reads as 0, not as half a value.
uint16_t wordAt(std::span<const uint8_t> bytes, size_t offset) {
    return offset + 2 <= bytes.size() ? getBe16(bytes.data() + offset) : 0;
}

} // namespace

FrameInfo describeRequest(std::span<const uint8_t> request) {
    FrameInfo info;
    if (request.size() >= 1) info.unit = request[0];
    if (request.size() >= 2) info.function = request[1];
    // A function missing from the table gives null here and is read like a register request.
    const FunctionRow* row = findFunction(info.function);
    info.fileService = row && row->fileService;
    if (row && row->noRegisters) return info;
    // Only the first group of a file request is read, so one that names several records shows the
    // first.
    if (info.fileService) {
        // byte count, reference type, file, record, record length
        info.start = wordAt(request, 4);
        info.record = wordAt(request, 6);
        info.length = wordAt(request, 8);
    } else {
        // For 01 04 03 E8 00 0A the start is 1000 and the length 10.
        info.start = wordAt(request, 2);
        // A single write carries a value, not a quantity.
        info.length = (info.function == 5 || info.function == 6) ? 1 : wordAt(request, 4);
    }
    return info;
}

std::string functionName(uint8_t function) {
    if (const FunctionRow* row = findFunction(function)) return row->name;
    char text[24];
    std::snprintf(text, sizeof text, "Function 0x%02X", function);
    return text;
}

std::string startText(const FrameInfo& info) {
    return info.fileService ? std::to_string(info.start) + "/" + std::to_string(info.record)
                            : std::to_string(info.start);
}

int exceptionCode(Framing framing, std::span<const uint8_t> answer) {
    // In TCP the unit follows the header and the function comes after it; in RTU the unit is byte
    // 0.
    const size_t functionAt = framing == Framing::tcp ? mbapHeaderSize + 1 : 1;
    if (answer.size() < functionAt + 2) return -1;
    if ((answer[functionAt] & 0x80) == 0) return -1;
    // The RTU answer 01 84 02 has the high bit set in 84, so the result is 2.
    return answer[functionAt + 1];
}

std::string hexBytes(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace tarvolin
