// Request frames of the typed master transactions: slave address + PDU, multi-byte fields high
// byte first, no CRC and no MBAP header (the transport adds its own). A request the Modbus
// Application Protocol does not allow (a quantity outside its limits, a function code of another
// transaction) is refused: length 0, and nothing goes on the line.
#pragma once

#include <array>
#include <cstdint>

#include "answer_check.h"

namespace tarvolin {

// Largest data a write may carry so that the PDU stays within the 253 bytes of a Modbus frame.
constexpr uint16_t maxWriteRegistersData = 246;  // 253 - fc, start, quantity, byte count
constexpr uint16_t maxWriteFileRecordData = 244; // 253 - fc, length, the 7-byte sub-request
// Most register bytes one Read Input Registers answer can carry (125 registers).
constexpr uint16_t maxReadRegistersData = 250;

// The quantities the Modbus Application Protocol allows in one request (1 up to these).
constexpr uint16_t maxReadBits = 2000;           // Read Coils, Read Discrete Inputs
constexpr uint16_t maxReadRegisters = 125;       // Read Holding and Input Registers
constexpr uint16_t maxWriteCoils = 1968;         // Write Multiple Coils
constexpr uint16_t maxWriteRegisters = 123;      // Write Multiple Registers
constexpr uint16_t maxReadWriteReadRegisters = 125;  // Read/Write Multiple Registers: read
constexpr uint16_t maxReadWriteWriteRegisters = 121; // and write
static_assert(maxWriteRegistersData == 2 * maxWriteRegisters);
static_assert(maxReadRegistersData == 2 * maxReadRegisters);

// The bytes `count` bits take packed eight to a byte, the first bit in the lowest bit of the
// first byte.
constexpr uint16_t packedBitBytes(uint16_t count) {
    return static_cast<uint16_t>((count + 7u) / 8u);
}

struct RequestFrame {
    std::array<uint8_t, 256> bytes{};
    int length = 0; // 0: refused, nothing is to be sent
    // Total response length the serial receiver expects (address and CRC included), or
    // variableLength when the response's byte count decides.
    int expectedLength = 0;
    // The byte count a positive answer must carry, for the serial receiver to judge at that
    // byte; -1: not checked there.
    int expectedByteCount = -1;
    // What a positive answer must carry, checked on both transports (answer_check.h).
    AnswerAsked asked;
};

RequestFrame buildWriteRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister,
                                 const uint8_t* data, uint16_t quantity, uint16_t byteCount);
RequestFrame buildWriteFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType,
                                  uint16_t fileNumber, uint16_t recordNumber, const uint8_t* data,
                                  uint16_t recordLength, uint16_t dataLength);
RequestFrame buildReadFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType,
                                 uint16_t fileNumber, uint16_t recordNumber, uint16_t recordLength);
RequestFrame buildReadInputRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister,
                                     uint16_t quantity, uint16_t byteCount);

// Function code 1 or 2, 1 to 2000 bits; the answer carries packedBitBytes(count) bytes.
RequestFrame buildReadBits(uint8_t slave, uint8_t functionCode, uint16_t start, uint16_t count);
// Function code 3 or 4, 1 to 125 registers.
RequestFrame buildReadRegisters(uint8_t slave, uint8_t functionCode, uint16_t start,
                                uint16_t quantity);
// Function code 5: 0xFF00 for on, 0x0000 for off. The answer must repeat address and value.
RequestFrame buildWriteSingleCoil(uint8_t slave, uint16_t address, bool on);
// Function code 6. The answer must repeat address and value.
RequestFrame buildWriteSingleRegister(uint8_t slave, uint16_t address, uint16_t value);
// Function code 15: 1 to 1968 coils, packedBitBytes(count) bytes of them; the bits beyond
// `count` in the last byte go out as 0. The answer must repeat start and quantity.
RequestFrame buildWriteMultipleCoils(uint8_t slave, uint16_t start, uint16_t count,
                                     const uint8_t* packed);
// Function code 23: reads 1 to 125 registers, writes 1 to 121 (register bytes, high byte first;
// the device writes before it reads).
RequestFrame buildReadWriteRegisters(uint8_t slave, uint16_t readStart, uint16_t readQuantity,
                                     uint16_t writeStart, uint16_t writeQuantity,
                                     const uint8_t* writeBytes);

} // namespace tarvolin
