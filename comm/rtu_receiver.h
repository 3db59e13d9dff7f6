// The byte-level rules of an RTU response, free of any port or clock: fed the received bytes
// one at a time, the receiver hunts for the slave address, follows the frame, recognises an
// exception answer, copies the data bytes out and checks the CRC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/result_codes.h"

namespace tarvolin {

// expectedLength value that asks for a variable-length response (byte count + 5).
constexpr int variableLength = 255;

// Silence that separates two RTU frames: 3.5 characters of 10 bits, rounded down to whole
// milliseconds plus one, below 19200 baud; above that the Modbus serial-line guide fixes
// it at 1.75 ms, which a millisecond clock rounds up to 2 ms. 9600 baud -> 4 ms.
uint32_t quietTimeMs(uint32_t baud);

class RtuReceiver {
public:
    enum class Step {
        needMore,    // feed the next byte
        foreignByte, // a byte that is not the slave address: drop the rest of that frame
        done,        // result() holds the outcome
    };

    // expectedLength: total frame length, address and CRC included, or variableLength.
    // Data bytes go to buffer (may be null), never more than capacity of them; in variable
    // mode a byte count above capacity is a wrong response. expectedByteCount, unless -1, is
    // the byte count a positive answer must carry: any other is a wrong response the moment
    // it is read, and the rest of that frame stays on the line.
    RtuReceiver(int expectedLength, uint8_t address, uint8_t functionCode, uint8_t* buffer,
                size_t capacity, int expectedByteCount = -1);

    Step feed(uint8_t byte);

    ResultCode result() const { return result_; }
    // The byte count of a variable-length response, once its byte has been read.
    bool byteCountSeen() const { return byteCountSeen_; }
    uint16_t byteCount() const { return byteCount_; }
    size_t stored() const { return stored_; }
    // The byte after the function code of a positive answer (in a fixed-length frame too),
    // -1 until it has been read; and the data bytes read after it, stored or not.
    int byteCountField() const { return byteCountField_; }
    size_t dataBytes() const { return dataBytes_; }

private:
    Step finish(ResultCode result);

    int expectedLength_;
    uint8_t address_;
    uint8_t functionCode_;
    uint8_t* buffer_;
    size_t capacity_;
    int expectedByteCount_;

    bool hunting_ = true;
    bool exception_ = false;
    bool byteCountSeen_ = false;
    uint16_t byteCount_ = 0;
    uint16_t crc_ = 0xFFFF;
    int remaining_ = 0; // bytes still due after the one being read
    int index_ = 0;     // position after the address of the byte just read
    size_t stored_ = 0;
    int byteCountField_ = -1;
    size_t dataBytes_ = 0;
    ResultCode result_ = rcOk;
};

} // namespace tarvolin
