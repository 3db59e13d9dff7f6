#include "requests.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "function_codes.h"
#include "rtu_receiver.h"

namespace tarvolin {

namespace {

// The read functions: how many of what one request may ask for.
struct ReadFunction {
    uint8_t function;
    uint16_t most;
    AnswerAsked::Kind kind; // bits or registers
};

constexpr ReadFunction readFunctions[] = {
    {fcReadCoils, maxReadBits, AnswerAsked::Kind::bits},
    {fcReadDiscreteInputs, maxReadBits, AnswerAsked::Kind::bits},
    {fcReadHoldingRegisters, maxReadRegisters, AnswerAsked::Kind::registers},
    {fcReadInputRegisters, maxReadRegisters, AnswerAsked::Kind::registers},
};

const ReadFunction* readFunction(uint8_t function, AnswerAsked::Kind kind) {
    for (const ReadFunction& f : readFunctions)
        if (f.function == function && f.kind == kind) return &f;
    return nullptr;
}

// The answer to a read of `dataBytes` bytes: exactly those, announced by the byte count.
void askForData(RequestFrame& f, AnswerAsked::Kind kind, uint16_t dataBytes) {
    // 250 data bytes make 255, which the receiver takes as variable length; the answer's byte
    // count then decides, which comes to the same frame.
    f.expectedLength = dataBytes + 5;
    f.expectedByteCount = dataBytes;
    f.asked = {kind, dataBytes};
}

RequestFrame readRequest(uint8_t slave, uint8_t functionCode, AnswerAsked::Kind kind,
                         uint16_t start, uint16_t count) {
    RequestFrame f;
    const ReadFunction* rule = readFunction(functionCode, kind);
    if (!rule || count == 0 || count > rule->most) return f;
    uint8_t* b = f.bytes.data();
    b[0] = slave;
    b[1] = functionCode;
    putBe16(b + 2, start);
    putBe16(b + 4, count);
    f.length = 6;
    askForData(f, kind,
               kind == AnswerAsked::Kind::bits ? packedBitBytes(count)
                                               : static_cast<uint16_t>(2 * count));
    return f;
}

// A write whose answer repeats the four bytes after the function code: address and value, or
// start and quantity.
RequestFrame confirmedWrite(uint8_t slave, uint8_t functionCode, uint16_t first,
                            uint16_t second) {
    RequestFrame f;
    uint8_t* b = f.bytes.data();
    b[0] = slave;
    b[1] = functionCode;
    putBe16(b + 2, first);
    putBe16(b + 4, second);
    f.length = 6;
    f.expectedLength = 8; // address, function, the four bytes, CRC
    f.asked = {AnswerAsked::Kind::exactEcho, 4, {b[2], b[3], b[4], b[5]}};
    return f;
}

} // namespace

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

RequestFrame buildReadBits(uint8_t slave, uint8_t functionCode, uint16_t start, uint16_t count) {
    return readRequest(slave, functionCode, AnswerAsked::Kind::bits, start, count);
}

RequestFrame buildReadRegisters(uint8_t slave, uint8_t functionCode, uint16_t start,
                                uint16_t quantity) {
    return readRequest(slave, functionCode, AnswerAsked::Kind::registers, start, quantity);
}

RequestFrame buildWriteSingleCoil(uint8_t slave, uint16_t address, bool on) {
    return confirmedWrite(slave, fcWriteSingleCoil, address, on ? 0xFF00 : 0x0000);
}

RequestFrame buildWriteSingleRegister(uint8_t slave, uint16_t address, uint16_t value) {
    return confirmedWrite(slave, fcWriteSingleRegister, address, value);
}

RequestFrame buildWriteMultipleCoils(uint8_t slave, uint16_t start, uint16_t count,
                                     const uint8_t* packed) {
    if (count == 0 || count > maxWriteCoils || packed == nullptr) return {};
    RequestFrame f = confirmedWrite(slave, fcWriteMultipleCoils, start, count);
    const uint16_t byteCount = packedBitBytes(count);
    uint8_t* b = f.bytes.data();
    b[6] = static_cast<uint8_t>(byteCount);
    std::memcpy(b + 7, packed, byteCount);
    // The protocol pads the last byte with zeros; a device may refuse other bits there.
    if (count % 8 != 0) b[6 + byteCount] &= static_cast<uint8_t>((1u << (count % 8)) - 1);
    f.length = 7 + byteCount;
    return f;
}

RequestFrame buildReadWriteRegisters(uint8_t slave, uint16_t readStart, uint16_t readQuantity,
                                     uint16_t writeStart, uint16_t writeQuantity,
                                     const uint8_t* writeBytes) {
    RequestFrame f;
    if (readQuantity == 0 || readQuantity > maxReadWriteReadRegisters || writeQuantity == 0 ||
        writeQuantity > maxReadWriteWriteRegisters || writeBytes == nullptr)
        return f;
    const uint16_t byteCount = static_cast<uint16_t>(2 * writeQuantity);
    uint8_t* b = f.bytes.data();
    b[0] = slave;
    b[1] = fcReadWriteMultipleRegisters;
    putBe16(b + 2, readStart);
    putBe16(b + 4, readQuantity);
    putBe16(b + 6, writeStart);
    putBe16(b + 8, writeQuantity);
    b[10] = static_cast<uint8_t>(byteCount);
    std::memcpy(b + 11, writeBytes, byteCount);
    f.length = 11 + byteCount;
    askForData(f, AnswerAsked::Kind::registers, static_cast<uint16_t>(2 * readQuantity));
    return f;
}

} // namespace tarvolin
