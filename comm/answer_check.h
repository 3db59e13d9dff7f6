// Whether a positive answer carries what its request asked for: the length rules of the typed
// transactions, the same on both transports. A short answer is a wrong answer, never zeros.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "comm/result_codes.h"

namespace tarvolin {

// What a request asked for, as far as the length of its positive answer goes.
struct AnswerAsked {
    enum class Kind : uint8_t {
        unchecked,  // nothing is checked
        registers,  // Read Holding or Input Registers, Read/Write Multiple Registers: byte count
                    // `bytes`, and exactly that many data bytes
        fileRecord, // Read File Record: one sub-response of at most `bytes` record data bytes
        echo,       // a write's echo: exactly `bytes` bytes after the function code
        bits,       // Read Coils, Read Discrete Inputs: byte count `bytes` (the bits asked,
                    // eight to a byte), and exactly that many data bytes
        exactEcho,  // a write's echo that must repeat the request: the `bytes` bytes of `echoed`
                    // after the function code, no more and no other
    };
    Kind kind = Kind::unchecked;
    uint16_t bytes = 0;
    // exactEcho: what the device must send back (address and value, or start and quantity).
    std::array<uint8_t, 4> echoed{};
};

// How much of a positive answer came, as a receiver saw it.
struct AnswerReceived {
    int byteCountField = -1; // the byte after the function code; -1 when it was not read
    size_t dataBytes = 0;    // the bytes that came after it (no CRC, no MBAP header)
};

// The verdict on a positive answer: rcOk, or rcWrongResponse when it is not as asked.
// byteCountField is the byte after the function code (-1: none came), data the bytes that came
// after it.
//
//  - registers, bits: the byte count equals the bytes asked, and exactly that many data bytes
//    came (the bits beyond those asked in the last byte are the device's, not judged);
//  - fileRecord: the byte count N equals the data bytes that came; N = 0 is an empty answer;
//    otherwise N >= 2, the sub-response length (first data byte) is N - 1 and the record
//    data (N - 2 bytes) is no more than the bytes asked;
//  - echo: the byte count field and the data bytes make exactly the bytes asked; their content
//    is not compared with the request (Write Multiple Registers and Write File Record, whose
//    answers the program has always taken so from the station);
//  - exactEcho: the byte count field and the data bytes are exactly `echoed`: the device's
//    confirmation of the value written (Write Single Coil, Write Single Register) or of where
//    and how many (Write Multiple Coils).
ResultCode checkAnswer(const AnswerAsked& asked, int byteCountField,
                       std::span<const uint8_t> data);

} // namespace tarvolin
