// Byte order of the numbers in frames and records, for the engine, the services, the simulator
// and the tests alike. Modbus fields travel high byte first (big-endian); inside the station's
// file records (remote-command records, log-data words, radio telegrams) numbers lie least
// significant byte first. The CRC of an RTU frame is the one Modbus field sent low byte first.
//
//   get…     reads the number whose first byte is at `at`
//   put…     writes it there
//   append…  adds its bytes to the end of a byte vector
#pragma once

#include <cstdint>
#include <vector>

namespace tarvolin {

constexpr uint16_t getBe16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}
constexpr uint16_t getLe16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
constexpr uint32_t getLe32(const uint8_t* at) {
    return uint32_t{getLe16(at)} | uint32_t{getLe16(at + 2)} << 16;
}

constexpr void putBe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}
constexpr void putLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
constexpr void putLe32(uint8_t* at, uint32_t value) {
    putLe16(at, static_cast<uint16_t>(value));
    putLe16(at + 2, static_cast<uint16_t>(value >> 16));
}

inline void appendBe16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
inline void appendLe16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void appendLe32(std::vector<uint8_t>& out, uint32_t value) {
    appendLe16(out, static_cast<uint16_t>(value));
    appendLe16(out, static_cast<uint16_t>(value >> 16));
}

} // namespace tarvolin
