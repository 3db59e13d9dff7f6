/*
 * Tests a name's tail first, then looks the first line up in a fixed table; for profiles a
 * separate scan finds how many blocks are in use. The functions keep no state and only read the
 * caller's bytes.
 */
#include "download/file_kind.h"

#include <algorithm>

namespace tarvolin {

namespace {

struct HeaderKind {
    std::string_view line;
    uint16_t fileNumber;
};

// The header lines the device's build tools write in front of a firmware image.
constexpr HeaderKind headerKinds[] = {
    {"KLP1\r\n", 1},
    {"RMX \r\n", 8},
    {"RMXP\r\n", 10},
};

constexpr std::string_view profileExtension = ".rpf";
constexpr size_t maxFirstLine = 63;
constexpr size_t profileBlockSize = 128;
constexpr int maxProfileBlocks = 50;
constexpr uint8_t erased = 0xFF;

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool hasProfileExtension(std::string_view fileName) {
    // Keeps the subtraction below from wrapping on names shorter than the extension.
    if (fileName.size() < profileExtension.size()) return false;
    std::string_view tail = fileName.substr(fileName.size() - profileExtension.size());
    return std::equal(tail.begin(), tail.end(), profileExtension.begin(),
                      [](char a, char b) { return lowerAscii(a) == b; });
}

} // namespace

std::string_view firstLineOf(std::span<const uint8_t> bytes) {
    size_t limit = std::min(bytes.size(), maxFirstLine);
    // Stands when no line feed turns up within the limit; empty input gives an empty line.
    size_t length = limit;
    for (size_t i = 0; i < limit; ++i) {
        if (bytes[i] == '\n') {
            length = i + 1;
            break;
        }
    }
    // The view points into the caller's bytes and must not outlive them.
    return {reinterpret_cast<const char*>(bytes.data()), length};
}

FileKindInfo detectFileKind(std::string_view fileName, std::span<const uint8_t> bytes) {
    if (hasProfileExtension(fileName)) return {FileKind::Profile, profileFileNumber, 0, {}};
    std::string_view line = firstLineOf(bytes);
    for (const HeaderKind& header : headerKinds) {
        // The line end counts towards the offset: after "KLP1\r\n" data starts at byte 6.
        if (line == header.line)
            return {FileKind::Firmware, header.fileNumber, line.size(), std::string(line)};
    }
    return {};
}

int usedProfileBlocks(std::span<const uint8_t> bytes) {
    int used = 0;
    for (int block = 0; block < maxProfileBlocks; ++block) {
        size_t start = static_cast<size_t>(block) * profileBlockSize;
        // A partial block ends the scan: 300 bytes hold two full blocks, as the third needs 384.
        if (bytes.size() < start + profileBlockSize) break;
        // Erased gaps count too: with only blocks 0 and 3 used, the result is 4.
        if (bytes[start] != erased || bytes[start + 64] != erased) used = block + 1;
    }
    return used;
}

} // namespace tarvolin
