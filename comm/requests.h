// Request frames of the four master transactions: slave address + PDU, multi-byte fields high
// byte first, no CRC and no MBAP header (the transport adds its own).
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

} // namespace tarvolin
