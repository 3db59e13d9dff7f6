// A contiguous range of 16-bit registers with a writable mark per register.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvolin::sim {

class RegisterSpace {
public:
    RegisterSpace(uint16_t first, uint32_t count)
        : first_(first), values_(count, 0), writable_(count, false) {}

    uint16_t first() const { return first_; }
    uint32_t size() const { return static_cast<uint32_t>(values_.size()); }
    // True when registers start .. start + quantity - 1 all lie in the range.
    bool covers(uint32_t start, uint32_t quantity) const {
        return start >= first_ && start + quantity <= first_ + size();
    }
    bool allWritable(uint32_t start, uint32_t quantity) const;

    uint16_t get(uint16_t address) const { return values_[address - first_]; }
    void set(uint16_t address, uint16_t value) { values_[address - first_] = value; }
    // 32-bit values: the register at `address` holds the low half, the next one the high half.
    uint32_t get32(uint16_t address) const {
        return get(address) | static_cast<uint32_t>(get(address + 1)) << 16;
    }
    void set32(uint16_t address, uint32_t value) {
        set(address, static_cast<uint16_t>(value));
        set(static_cast<uint16_t>(address + 1), static_cast<uint16_t>(value >> 16));
    }
    void setWritable(uint16_t address) { writable_[address - first_] = true; }

    // Register bytes high byte first, as Modbus carries them. The caller checks `covers`.
    void read(uint16_t start, uint16_t quantity, std::vector<uint8_t>& out) const;
    void write(uint16_t start, uint16_t quantity, const uint8_t* data);

private:
    uint16_t first_;
    std::vector<uint16_t> values_;
    std::vector<bool> writable_;
};

} // namespace tarvolin::sim
