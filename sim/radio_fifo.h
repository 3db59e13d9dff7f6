// The station's FIFO of raw radio telegrams, read through file 7.
#pragma once

#include "sim/wire.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace tarvolin::sim {

// Telegram as the station's radio receiver stores it: length of the rest, C field 0x44,
// device ID (least significant byte first), packet type, RSSI, sequence number, value in
// hundredths (least significant byte first), battery in units of 0.02 V.
Bytes radioTelegram(uint32_t deviceId, uint8_t packetType, int8_t rssi, uint8_t sequence,
                    int16_t value, uint8_t battery);

class RadioFifo {
public:
    explicit RadioFifo(std::size_t capacity = 64) : capacity_(capacity) {}
    // False when the FIFO is full and the telegram is lost.
    bool push(Bytes telegram);
    // Whole telegrams that fit into `maxBytes`, padded to an even length; nothing when empty.
    Bytes takeRecord(std::size_t maxBytes);
    std::size_t fill() const { return telegrams_.size(); }

private:
    std::size_t capacity_;
    std::deque<Bytes> telegrams_;
};

} // namespace tarvolin::sim
