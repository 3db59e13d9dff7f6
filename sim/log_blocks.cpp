/*
 * Packs log headers and values into 16-bit words and cuts the finished stream into end-marked
 * blocks; the appenders add at the end of the caller's stream, so a header has to go in before its
 * values.
 */
#include "sim/log_blocks.h"

#include <algorithm>

namespace tarvolin::sim {
namespace {

uint16_t valueWord(uint16_t w) {
    w = static_cast<uint16_t>(w & ~1u);
    return w == 0x8080 ? uint16_t{0x8082} : w;
}

} // namespace

void appendChannelHeader(LogWords& words, int minutesOfDay, uint8_t battery, uint16_t date,
                         uint16_t config) {
    const uint16_t w1 = battery;
    const uint16_t w2 = date;
    const uint16_t w3 = static_cast<uint16_t>(config & 0x1FFF);
    // Minute 90 with an even battery, an odd date and an even config gives 1 + 180 + 8192 = 8373.
    words.push_back(static_cast<uint16_t>(1 | (minutesOfDay & 0x7FF) << 1 | (w1 & 1) << 12 |
                                          (w2 & 1) << 13 | (w3 & 1) << 14));
    words.push_back(static_cast<uint16_t>(w1 | 1));
    words.push_back(static_cast<uint16_t>(w2 | 1));
    words.push_back(static_cast<uint16_t>(w3 | 1));
}

void appendDayHeader(LogWords& words, int hour, int quarter, uint8_t battery, uint16_t date) {
    words.push_back(
        static_cast<uint16_t>(1 | (quarter & 3) << 1 | (hour & 0x1F) << 3 | battery << 8));
    words.push_back(date);
}

// Clearing bit 0 rounds down below zero too: -5 becomes -6.
uint16_t temperatureWord(int hundredths) {
    return valueWord(static_cast<uint16_t>(std::clamp(hundredths, -32000, 32000)));
}

// A count of 16448 shifts to 0x8080, so it goes out as 0x8082 and reads back as 16449.
uint16_t countWord(unsigned count) {
    return valueWord(static_cast<uint16_t>(std::min(count, 0x7FFFu) << 1));
}

std::vector<BlockWords> cutIntoBlocks(const LogWords& words) {
    std::vector<BlockWords> blocks;
    // The extra word makes room for an end marker: 32 words give two blocks, the second all
    // 0xFFFF, and an empty log gives one.
    const std::size_t total = words.size() + 1;
    for (std::size_t start = 0; start < total; start += kBlockWords) {
        BlockWords block;
        block.fill(kEndOfLog);
        for (std::size_t i = 0; i < kBlockWords && start + i < words.size(); ++i)
            block[i] = words[start + i];
        blocks.push_back(block);
    }
    return blocks;
}

} // namespace tarvolin::sim
