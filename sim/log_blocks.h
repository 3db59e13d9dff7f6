// Encoding of a radio device's log into log-data blocks (remote packet type 22).
//
// The log is one stream of 16-bit words cut into blocks of 32 words; each word goes into the
// record least significant byte first. Bit 0 of a word marks a header word (1) or a value
// word (0); 0xFFFF ends the log. Devices of types 5 and 6 write the channel format (a header
// of four words, then one value per configured channel and interval), all others the day
// format (a header of two words, then one temperature per value word).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarvolin::sim {

constexpr int kBlockWords = 32;
using LogWords = std::vector<uint16_t>;
using BlockWords = std::array<uint16_t, kBlockWords>;

constexpr uint16_t kEndOfLog = 0xFFFF;

// Channel-format header. Every word carries the header mark in bit 0, so the real bit 0 of
// words 1 to 3 travels in bits 12 to 14 of word 0.
void appendChannelHeader(LogWords& words, int minutesOfDay, uint8_t battery, uint16_t date,
                         uint16_t config);
// Day-format header: first word with mark, quarter hour, hour and battery; second the date.
void appendDayHeader(LogWords& words, int hour, int quarter, uint8_t battery, uint16_t date);

// Value words. A value word must keep bit 0 clear and must not be the end marker 0x8080.
uint16_t temperatureWord(int hundredths); // rounded down to even hundredths
uint16_t countWord(unsigned count);       // count shifted left by one, at most 0x7FFF

// The stream with its end marker, cut into blocks; the last block is filled with 0xFFFF.
std::vector<BlockWords> cutIntoBlocks(const LogWords& words);

} // namespace tarvolin::sim
