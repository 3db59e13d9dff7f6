// Byte order helpers. Modbus fields travel high byte first; inside the station's file records
// (remote records, log-data words) values are stored least significant byte first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvolin::sim {

using Bytes = std::vector<uint8_t>;

inline uint16_t getBe16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint16_t getLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t getLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void putBe16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void putLe16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void putLe32(Bytes& out, uint32_t v) {
    putLe16(out, static_cast<uint16_t>(v));
    putLe16(out, static_cast<uint16_t>(v >> 16));
}

// "01 04 00 00" for traces and test messages.
std::string hexBytes(std::span<const uint8_t> bytes);

// CRC-32 (IEEE 802.3, as zip and Ethernet use it) of a received download image.
uint32_t crc32(std::span<const uint8_t> bytes);

} // namespace tarvolin::sim
