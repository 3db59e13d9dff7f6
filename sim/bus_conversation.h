// A recorded conversation of a Modbus RTU line as a listener on it would read it: a master polls
// its slaves round robin with the mix a station's service line carries (register and bit reads
// and writes, file records, the server's identity, device identification, exception answers, a
// slave that now and then does not answer), every frame on the wire at the line's character
// timing, and the bytes as a USB adapter hands them to the reader: in lumps, each poll period
// of its latency timer, so that a lump may hold the end of a request and the start of its
// answer. Line noise and answers with a bad CRC on request. Pure and repeatable: the same
// options give the same conversation.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvolin::sim {

struct BusConversationOptions {
    uint32_t baud = 19200;
    uint8_t parityIndex = 0; // parity box index: 0 None, 1 Odd, 2 Even, 3 2Stop
    std::vector<uint8_t> slaves = {1, 2, 3};
    double seconds = 10; // length of the conversation
    uint32_t seed = 1;
    uint32_t latencyMinMs = 1, latencyMaxMs = 16; // USB adapter's poll period; 0/0: each byte
                                                  // when its stop bit ends
    uint32_t garbageEvery = 0; // every Nth frame has line noise right before it; 0: none
    uint32_t badCrcEvery = 0;  // every Nth answer has a wrong CRC; 0: none
};

// Bytes the reader gets at atUs.
struct TimedChunk {
    uint64_t atUs;
    std::vector<uint8_t> bytes;
};

// A frame as it was on the wire: from its first start bit to its last stop bit.
struct BusFrame {
    uint64_t startUs, endUs;
    bool request;
    bool goodCrc;
    std::vector<uint8_t> bytes;
};

struct BusConversation {
    std::vector<TimedChunk> chunks;
    std::vector<BusFrame> frames; // in wire order; the noise is in the chunks only
};

BusConversation makeBusConversation(const BusConversationOptions& options);

} // namespace tarvolin::sim
