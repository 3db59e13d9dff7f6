// The Write File Record requests that carry one file to the device, worked out from the whole
// file before the first one is sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "download/file_kind.h"

namespace tarvolin {

constexpr size_t downloadBlockSize = 128;
constexpr uint16_t finalRecordNumber = 9999;
// Records 0 to 9999 carry at most this many bytes after the header line.
constexpr size_t maxDownloadDataBytes = size_t{finalRecordNumber + 1} * downloadBlockSize;
// Reading this much of a file is enough to plan it: anything longer is too large in any case.
constexpr size_t downloadReadLimit = maxDownloadDataBytes + 64;
// An odd last block is made even with erased flash.
constexpr uint8_t downloadPadByte = 0xFF;

enum class PlanVerdict {
    Send,            // records follow
    Unsupported,     // not a profile and no known header line
    NoProfileBlocks, // a profile whose first 50 blocks are all erased
    TooLarge,        // more data than records 0 to 9999 can carry
};

// One request: its record number and the bytes of the file it carries.
struct PlannedRecord {
    uint16_t recordNumber = 0;
    size_t offset = 0;
    uint16_t byteCount = 0; // bytes of the file, before padding
};

struct DownloadPlan {
    PlanVerdict verdict = PlanVerdict::Unsupported;
    uint16_t fileNumber = 0;
    // Second text of the start line: "%i Profile Blocks", the header line as read, or
    // "Unsupported File Type".
    std::string startText;
    std::vector<PlannedRecord> records;
};

// fileName decides a profile by its extension; bytes are the file's contents (at most
// downloadReadLimit of them need be given).
DownloadPlan planDownload(std::string_view fileName, std::span<const uint8_t> bytes);

// The data of one request as it goes on the wire.
struct RecordPayload {
    std::array<uint8_t, downloadBlockSize> data{};
    uint16_t dataLength = 0;   // even
    uint16_t recordLength = 0; // in registers: dataLength / 2
};

RecordPayload recordPayload(std::span<const uint8_t> bytes, const PlannedRecord& record);

} // namespace tarvolin
