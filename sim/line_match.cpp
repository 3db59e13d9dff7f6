#include "sim/line_match.h"

#include "comm/crc16.h"
#include "comm/line_settings.h"

#include <algorithm>
#include <iterator>
#include <termios.h>

namespace tarvolin::sim {
namespace {

// The character frames by parity index, as a trace writes them.
constexpr const char* kFrames[] = {"8N1", "8O1", "8E1", "8N2"};
static_assert(std::size(kFrames) == kParityBoxSize);

constexpr uint8_t bit(uint8_t parityIndex) {
    return static_cast<uint8_t>(1u << parityIndex);
}

// What the frame bits of a c_cflag stand for; any other combination for no frame of a Modbus
// line. The rows without PARENB are what a pseudo-terminal leaves of the program's settings.
struct FrameBits {
    uint32_t flags;
    uint8_t parityIndexes;
};

constexpr FrameBits kFrameBits[] = {
    {0, bit(0) | bit(2)},      // none, or even with PARENB cleared
    {PARENB, bit(2)},          // even
    {PARODD, bit(1)},          // odd with PARENB cleared
    {PARENB | PARODD, bit(1)}, // odd
    {CSTOPB, bit(3)},          // two stop bits
};

constexpr uint32_t kFrameFlags = PARENB | PARODD | CSTOPB;

// xorshift32: small, and the same bytes on every machine for a seed.
uint32_t nextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Address, function code and CRC: the shortest frame.
constexpr std::size_t kShortestFrame = 4;

} // namespace

uint8_t parityIndexesOf(uint32_t cflag) {
    if ((cflag & CSIZE) != CS8) return 0;
    for (const FrameBits& f : kFrameBits)
        if ((cflag & kFrameFlags) == f.flags) return f.parityIndexes;
    return 0;
}

std::optional<uint8_t> parityIndexNamed(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kFrames); ++i)
        if (name == kParityWords[i]) return static_cast<uint8_t>(i);
    return std::nullopt;
}

std::string_view parityName(uint8_t parityIndex) {
    return parityIndex < std::size(kFrames) ? kParityWords[parityIndex] : "";
}

std::string lineText(const LineSettings& line) {
    return std::to_string(line.baud) + " baud " +
           (line.parityIndex < std::size(kFrames) ? kFrames[line.parityIndex] : "?");
}

std::string lineText(const TerminalLine& line) {
    std::string frames;
    const uint8_t indexes = parityIndexesOf(line.cflag);
    for (uint8_t i = 0; i < std::size(kFrames); ++i) {
        if (!(indexes & bit(i))) continue;
        frames += frames.empty() ? "" : " or ";
        frames += kFrames[i];
    }
    return std::to_string(line.baud) + " baud " + (frames.empty() ? "?" : frames);
}

LineMatch lineMatches(const TerminalLine& master, const LineSettings& device) {
    if (!speedCloseEnough(device.baud, master.baud)) return LineMatch::otherSpeed;
    if (device.parityIndex >= std::size(kFrames) ||
        !(parityIndexesOf(master.cflag) & bit(device.parityIndex)))
        return LineMatch::otherFrame;
    return LineMatch::same;
}

std::size_t garbageLength(std::size_t answerLength, uint32_t masterBaud,
                          const LineSettings& device) {
    if (device.baud == 0) return 1;
    const uint64_t scaled = (uint64_t{answerLength} * masterBaud + device.baud / 2) / device.baud;
    const uint64_t edges = uint64_t{answerLength} * characterBits(device.parityIndex) / 2;
    return static_cast<std::size_t>(std::max<uint64_t>(1, std::min(scaled, edges)));
}

Bytes lineGarbage(std::size_t length, uint32_t seed) {
    uint32_t state = seed * 2654435761u ^ 0x9E3779B9u;
    if (state == 0) state = 1;
    Bytes bytes(length);
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        uint8_t b = static_cast<uint8_t>(nextRandom(state) >> 24);
        // For a given CRC so far exactly one byte value brings it to 0: step around it.
        if (i + 1 >= kShortestFrame && crc16Update(crc, b) == 0) b ^= 0x01;
        crc = crc16Update(crc, b);
        bytes[i] = b;
    }
    return bytes;
}

} // namespace tarvolin::sim
