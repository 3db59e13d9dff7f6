/*
 * Copies runs of registers to and from big-endian bytes and checks a run's write marks; read
 * appends to its buffer, so a caller can put a header there first.
 */
#include "sim/register_space.h"

#include "comm/byte_order.h"
#include "sim/wire.h"

namespace tarvolin::sim {

bool RegisterSpace::allWritable(uint32_t start, uint32_t quantity) const {
    if (!covers(start, quantity)) return false;
    // 32-bit addresses let a run end at 65535 without wrapping.
    for (uint32_t a = start; a < start + quantity; ++a)
        if (!writable_[a - first_]) return false;
    return true;
}

void RegisterSpace::read(uint16_t start, uint16_t quantity, std::vector<uint8_t>& out) const {
    for (uint32_t i = 0; i < quantity; ++i) appendBe16(out, values_[start - first_ + i]);
}

void RegisterSpace::write(uint16_t start, uint16_t quantity, const uint8_t* data) {
    for (uint32_t i = 0; i < quantity; ++i) values_[start - first_ + i] = getBe16(data + 2 * i);
}

} // namespace tarvolin::sim
