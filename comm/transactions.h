// The four master transactions. Each blocks its caller and returns a result code
// (result_codes.h); only time-outs and CRC errors are tried again, three sends at most.
#pragma once

#include <cstdint>

namespace tarvolin {

// Function code 16. Data is register bytes, high byte first; at most 246 bytes.
int writeRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister, const uint8_t* data,
                   uint16_t quantity, uint16_t byteCount);

// Function code 21. At most 244 data bytes.
int writeFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType, uint16_t fileNumber,
                    uint16_t recordNumber, const uint8_t* data, uint16_t recordLength,
                    uint16_t dataLength);

// Function code 20. buffer must hold 255 bytes: [0] sub-response length, [1] reference type,
// [2..] record data; *byteCountOut = 2 + record data bytes.
int readFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType, uint16_t fileNumber,
                   uint16_t recordNumber, uint8_t* buffer, uint16_t recordLength,
                   uint16_t* byteCountOut);

// Function code 4. buffer receives the register bytes as on the wire; must hold 253 bytes.
int readInputRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister,
                       uint8_t* buffer, uint16_t quantity, uint16_t byteCount);

} // namespace tarvolin
