// CRC-16 of Modbus RTU: reflected polynomial 0xA001, initial value 0xFFFF, no final inversion.
// Sent low byte first; run over a whole frame including its CRC the result is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvolin {

extern const uint16_t crc16Table[256];

inline uint16_t crc16Update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>(crc16Table[(crc ^ byte) & 0xFF] ^ (crc >> 8));
}

uint16_t crc16(const uint8_t* data, size_t length, uint16_t crc = 0xFFFF);

// The frame (address and PDU) with its CRC after it, as it goes on the line.
inline std::vector<uint8_t> withCrc(std::vector<uint8_t> frame) {
    const uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

} // namespace tarvolin
