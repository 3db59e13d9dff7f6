// Bytes taken from the system in one read and handed out one at a time: a long answer costs a
// few reads, not one per byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvolin {

struct InputQueue {
    uint8_t bytes[512];
    size_t head = 0;
    size_t tail = 0;

    size_t size() const { return tail - head; }
    void clear() { head = tail = 0; }
    // `count` bytes have just been read into `bytes`.
    void filled(size_t count) {
        head = 0;
        tail = count;
    }
    // One byte; false when none is left.
    bool take(uint8_t& byte) {
        if (size() == 0) return false;
        byte = bytes[head++];
        return true;
    }
    // Up to `size` bytes into area; how many.
    size_t takeInto(uint8_t* area, size_t count) {
        const size_t n = std::min(count, size());
        std::memcpy(area, bytes + head, n);
        head += n;
        return n;
    }
};

} // namespace tarvolin
