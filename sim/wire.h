// The simulator's bytes: frames and records as byte vectors, their hex form for traces, and the
// checksum of a received download. Numbers go into them through comm/byte_order.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvolin::sim {

using Bytes = std::vector<uint8_t>;

// "01 04 00 00" for traces and test messages.
std::string hexBytes(std::span<const uint8_t> bytes);

// CRC-32 (IEEE 802.3, as zip and Ethernet use it) of a received download image.
uint32_t crc32(std::span<const uint8_t> bytes);

} // namespace tarvolin::sim
