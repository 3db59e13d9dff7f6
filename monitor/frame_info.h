// What a frame on the line is about, read from the request it belongs to: unit, function,
// start register or file and record, and how much was asked. The monitor shows these columns
// for a request and its answer alike, so an answer that is garbage still says what it answers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "comm/traffic.h"

namespace tarvolin {

struct FrameInfo {
    uint8_t unit = 0;
    uint8_t function = 0;
    bool fileService = false; // file and record (functions 20, 21) rather than a register
    uint16_t start = 0;       // start register, or file number
    uint16_t record = 0;      // record number of a file service
    uint16_t length = 0;      // registers, or record length in registers
};

// request: address + PDU, without framing. Fields the request is too short to hold stay 0.
FrameInfo describeRequest(std::span<const uint8_t> request);

// "Read Input Registers", "Write File Record", …; "Function 0x41" for one the program does not
// know.
std::string functionName(uint8_t function);

// "1000" for a register, "3/12" for file 3, record 12.
std::string startText(const FrameInfo& info);

// The exception code an answer carries (function code with its high bit set), or -1 when it
// is no exception answer or too short to tell.
int exceptionCode(Framing framing, std::span<const uint8_t> answer);

// "01 04 00 00 00 0A 70 0D": upper-case pairs separated by spaces.
std::string hexBytes(std::span<const uint8_t> bytes);

} // namespace tarvolin
