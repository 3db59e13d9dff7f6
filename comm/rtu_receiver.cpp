#include "rtu_receiver.h"

#include "crc16.h"
#include "result_codes.h"

namespace tarvolin {

uint32_t quietTimeMs(uint32_t baud) {
    if (baud == 0 || baud >= 19200) return 2;
    return 35000 / baud + 1;
}

RtuReceiver::RtuReceiver(int expectedLength, uint8_t address, uint8_t functionCode, uint8_t* buffer,
                         size_t capacity, int expectedByteCount)
    : expectedLength_(expectedLength), address_(address), functionCode_(functionCode),
      buffer_(buffer), capacity_(buffer ? capacity : 0), expectedByteCount_(expectedByteCount) {}

RtuReceiver::Step RtuReceiver::finish(ResultCode result) {
    result_ = result;
    remaining_ = 0;
    hunting_ = false;
    index_ = -1;
    return Step::done;
}

RtuReceiver::Step RtuReceiver::feed(uint8_t byte) {
    if (index_ < 0) return Step::done;

    if (hunting_) {
        if (byte != address_) return Step::foreignByte;
        hunting_ = false;
        crc_ = crc16Update(0xFFFF, byte);
        remaining_ = expectedLength_ - 1;
        if (remaining_ <= 0) return finish(crc_ == 0 ? rcOk : rcCrcError);
        return Step::needMore;
    }

    --remaining_;
    crc_ = crc16Update(crc_, byte);
    ++index_;

    if (index_ == 1) {
        if (byte == (functionCode_ | 0x80))
            exception_ = true;
        else if (byte != functionCode_)
            return finish(rcWrongResponse);
    }
    if (index_ == 2 && expectedLength_ == variableLength) {
        remaining_ = byte + 2; // data bytes and the CRC
        byteCount_ = byte;
        byteCountSeen_ = true;
        if (!exception_ && byte > capacity_ && buffer_) return finish(rcWrongResponse);
    }
    if (index_ == 2 && exception_) {
        // The exception code ends the answer; its CRC bytes stay on the line for the next
        // quiet-line wait to drop.
        return finish(byte == 6 ? rcBusy : rcException);
    }
    if (index_ == 2) {
        byteCountField_ = byte;
        // A short (or long) answer is told by its byte count: no need to wait for bytes that
        // will never come. The rest of the frame stays for the next quiet-line wait to drop.
        if (expectedByteCount_ >= 0 && byte != expectedByteCount_) return finish(rcWrongResponse);
    }
    // Neither the byte count (index 2) nor the two CRC bytes are data.
    if (index_ >= 3 && remaining_ >= 2) {
        ++dataBytes_;
        if (buffer_ && stored_ < capacity_) buffer_[stored_++] = byte;
    }

    if (remaining_ <= 0) return finish(crc_ == 0 ? rcOk : rcCrcError);
    return Step::needMore;
}

} // namespace tarvolin
