// Which device file a download goes to, decided from the file's name and first line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin {

enum class FileKind { Profile, Firmware, Unsupported };

struct FileKindInfo {
    FileKind kind = FileKind::Unsupported;
    uint16_t fileNumber = 0; // device file the records are written to; 0 when unsupported
    size_t dataOffset = 0;   // first byte of the file that is sent
    std::string firstLine;   // a firmware file's header line as read, line end included
};

// Device file of profiles; profiles are sent from their first byte.
constexpr uint16_t profileFileNumber = 9;

// The extension ".rpf" in any letter case makes a profile; only other files have their first
// line read, and it must equal one of the header lines byte for byte.
FileKindInfo detectFileKind(std::string_view fileName, std::span<const uint8_t> bytes);

// The first line as the device tools read it: at most 63 bytes, up to and including the first
// line feed.
std::string_view firstLineOf(std::span<const uint8_t> bytes);

// Number of the last used block plus one among the first 50 full blocks of 128 bytes; a block
// is used when its byte 0 or byte 64 is not erased (0xFF). 0 when no block is used.
int usedProfileBlocks(std::span<const uint8_t> bytes);

} // namespace tarvolin
