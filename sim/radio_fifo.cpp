/*
 * Builds raw radio telegrams and queues them up to a fixed capacity, to be handed out oldest first
 * as records of whole telegrams.
 */
#include "sim/radio_fifo.h"

#include "comm/byte_order.h"

namespace tarvolin::sim {

Bytes radioTelegram(uint32_t deviceId, uint8_t packetType, int8_t rssi, uint8_t sequence,
                    int16_t value, uint8_t battery) {
    Bytes t{0, 0x44};
    appendLe32(t, deviceId);
    t.push_back(packetType);
    t.push_back(static_cast<uint8_t>(rssi));
    t.push_back(sequence);
    appendLe16(t, static_cast<uint16_t>(value));
    t.push_back(battery);
    // The length byte does not count itself: 12 bytes in all give 11.
    t[0] = static_cast<uint8_t>(t.size() - 1);
    return t;
}

bool RadioFifo::push(Bytes telegram) {
    // When full, the new telegram is turned away and the older ones stay.
    if (telegrams_.size() >= capacity_) return false;
    telegrams_.push_back(std::move(telegram));
    return true;
}

// With maxBytes 30 and telegrams of 12 bytes, two leave the queue; the third would make 36 and
// stays in front for the next call.
Bytes RadioFifo::takeRecord(std::size_t maxBytes) {
    Bytes out;
    while (!telegrams_.empty()) {
        const Bytes& t = telegrams_.front();
        // The record is padded to whole registers, so the pad byte has to fit as well.
        const std::size_t needed = out.size() + t.size();
        if (needed + (needed % 2) > maxBytes) break;
        out.insert(out.end(), t.begin(), t.end());
        telegrams_.pop_front();
    }
    if (out.size() % 2 != 0) out.push_back(0);
    return out;
}

} // namespace tarvolin::sim
