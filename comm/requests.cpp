#include "requests.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "rtu_receiver.h"

namespace tarvolin {

RequestFrame buildWriteRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister,
                                 const uint8_t* data, uint16_t quantity, uint16_t byteCount) {
    RequestFrame f;
    if (byteCount > maxWriteRegistersData || (byteCount > 0 && data == nullptr)) return f;
    uint8_t* b = f.bytes.data();
    b[0] = slave;
    b[1] = functionCode;
    putBe16(b + 2, startRegister);
    putBe16(b + 4, quantity);
    b[6] = static_cast<uint8_t>(byteCount);
    if (byteCount > 0) std::memcpy(b + 7, data, byteCount);
    f.length = 7 + byteCount;
    f.expectedLength = 8;                   // address, function, start, quantity, CRC
    f.asked = {AnswerAsked::Kind::echo, 4}; // start and quantity
    return f;
}

RequestFrame buildWriteFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType,
                                  uint16_t fileNumber, uint16_t recordNumber, const uint8_t* data,
                                  uint16_t recordLength, uint16_t dataLength) {
    RequestFrame f;
    if (dataLength > maxWriteFileRecordData || (dataLength > 0 && data == nullptr)) return f;
    uint8_t* b = f.bytes.data();
    b[0] = slave;
    b[1] = functionCode;
    b[2] = static_cast<uint8_t>(dataLength + 7); // the sub-request: reference .. record data
    b[3] = referenceType;
    putBe16(b + 4, fileNumber);
    putBe16(b + 6, recordNumber);
    putBe16(b + 8, recordLength);
    if (dataLength > 0) std::memcpy(b + 10, data, dataLength);
    f.length = 10 + dataLength;
    f.expectedLength = dataLength + 12; // the device echoes the request, plus the CRC
    f.asked = {AnswerAsked::Kind::echo, static_cast<uint16_t>(f.length - 2)}; // PDU after fc
    return f;
}

RequestFrame buildReadFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType,
                                 uint16_t fileNumber, uint16_t recordNumber,
                                 uint16_t recordLength) {
    RequestFrame f;
    uint8_t* b = f.bytes.data();
    b[0] = slave;
    b[1] = functionCode;
    b[2] = 7; // one sub-request
    b[3] = referenceType;
    putBe16(b + 4, fileNumber);
    putBe16(b + 6, recordNumber);
    putBe16(b + 8, recordLength);
    f.length = 10;
    f.expectedLength = variableLength;
    // The device may give fewer record bytes than asked (nothing pending), never more.
    f.asked = {AnswerAsked::Kind::fileRecord,
               static_cast<uint16_t>(std::min(2u * recordLength, 0xFFFFu))};
    return f;
}

RequestFrame buildReadInputRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister,
                                     uint16_t quantity, uint16_t byteCount) {
    RequestFrame f;
    if (byteCount > maxReadRegistersData) return f;
    uint8_t* b = f.bytes.data();
    b[0] = slave;
    b[1] = functionCode;
    putBe16(b + 2, startRegister);
    putBe16(b + 4, quantity);
    f.length = 6;
    // 125 registers make 255, which the receiver takes as variable length; the answer's
    // byte count then decides, which comes to the same frame.
    f.expectedLength = byteCount + 5;
    // Every register asked, no more and no fewer: a short answer is a wrong one.
    f.expectedByteCount = byteCount;
    f.asked = {AnswerAsked::Kind::registers, byteCount};
    return f;
}

} // namespace tarvolin
