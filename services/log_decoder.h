// Decoder for the log-data blocks a device sends as remote responses of packet type 22.
//
// Block. A log-data response carries, after its 8-byte head, 64 bytes of log data: 32 words of
// 16 bits, each stored least significant byte first. The head's word parameter is the block
// number (read unsigned for the header line, signed 16-bit here) and its device type selects the
// format (logDeviceType).
//
// Blocks numbered 2044 or more (signed) are not log data: they are shown as hex, two lines of
// 16 words, each word as "hh ll " (high byte first). No state is read or changed for them.
//
// Lower block numbers hold one stream of words that runs on from block to block. In both decoded
// formats bit 0 of a word marks a header word (1) or a value word (0), so values always have
// bit 0 clear. A word of 0xFFFF or 0x8080 ends the log data: the rest of the block is ignored.
//
// Channel format (device types 5 and 6). A record is a header of four words, each with bit 0
// set as its marker, followed by value words; the real bit 0 of header words 1 to 3 travels in
// word 0:
//   word 0  bit 0 marker, bits 1-11 minutes since midnight, bits 12/13/14 = bit 0 of words 1/2/3
//   word 1  bits 0-7 battery in units of 0.02 V
//   word 2  date: day bits 0-4, month bits 5-8, year - 2000 bits 9-15
//   word 3  channel configuration (see buildChannelKinds)
// The value words of a record cycle through the record's channels in list order: temperatures
// are signed 16-bit hundredths of a degree; U, counters (C) and BZ values are the word shifted
// right by one. A whole block becomes one line, with " # dd.mm.yyyy hh:mm Cfg: 0x%04x Bat:%4.2f"
// for every record that starts in it.
// Example, device type 5: 73DF 00AF 20FD 0013 0866 FEC8 03E8 →
//   " # 29.07.2016 08:15 Cfg: 0x0013 Bat:3.50 T0:21.50 T1:-3.12 T2:10.00"
//
// Day format (every other device type). A day header is two words: the first has bit 0 set,
// bits 1-2 the quarter hour, bits 3-7 the hour, bits 8-15 the battery in units of 0.02 V; the
// second is the packed date as above, taken as it comes. Every other word is a value, a signed
// 16-bit number of hundredths. Each header starts a new line; a header may be split across two
// blocks.
// Example: B43D 20FD 0866 0864 → "29.07.2016 07:30 Bat:3.60 21.50 21.48"
#pragma once

#include <QStringList>

#include <array>
#include <cstdint>
#include <span>

namespace tarvolin {

constexpr int kLogBlockWords = 32;
constexpr int kLogBlockBytes = 2 * kLogBlockWords;
// Blocks numbered from here on are shown as hex instead of being decoded.
constexpr int kLogHexBlockStart = 2044;
constexpr uint16_t kLogEndMarker1 = 0xFFFF;
constexpr uint16_t kLogEndMarker2 = 0x8080;

using LogBlock = std::array<uint16_t, kLogBlockWords>;

// Channel kinds of the channel format, 1 to 10.
enum ChannelKind : uint8_t {
    ckT0 = 1,
    ckT1 = 2,
    ckT2 = 3,
    ckU = 4,   // configuration a = 1
    ckUb = 5,  // configuration b = 1
    ckUab = 6, // configuration a = 1 and b = 1
    ckC1 = 7,
    ckC2 = 8,
    ckBZ1 = 9,
    ckBZ2 = 10,
};

struct ChannelKinds {
    std::array<uint8_t, 6> kinds{};
    int count = 0;
};

// Channels of a configuration word cfg, with a = bits 7-9 and b = bits 10-12, in this order:
// bit 0 → T0; any of bits 1-3 → T1; any of bits 4-6 → T2; a = b = 1 → U(6), else a = 1 → U(4),
// else b = 1 → U(5); a = 3 → BZ1, else a >= 2 → C1; b = 3 → BZ2, else b >= 2 → C2.
ChannelKinds buildChannelKinds(uint16_t cfg);

// Decoder state, kept from block to block for the whole run.
struct LogDecoderState {
    int logDeviceType = 0; // device type of the last log-data response; 5, 6: channel format
    std::array<uint16_t, 4> headerWords{}; // channel-format header words, bit 0 cleared
    int headerCount = 0;                   // header words since the last value word
    ChannelKinds channelKinds;             // channels of the current record
    int channelIndex = 0;                  // position in the channel cycle; -1 after an end marker
    bool dayHeaderPending = false;         // first day-header word seen, second awaited
    uint16_t dayHeaderFirst = 0;
};

// The 32 words of a block from its 64 record bytes, least significant byte first.
LogBlock logBlockWords(std::span<const uint8_t, kLogBlockBytes> bytes);

// Decodes one block and returns the lines it completes, in order, for the remote memo.
QStringList decodeLogBlock(LogDecoderState& state, const LogBlock& words, int16_t blockNumber);

} // namespace tarvolin
