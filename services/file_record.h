// The device's file-record services: file numbers, request sizes, and a view of what one Read
// File Record handed back that never reaches past the bytes actually received.
#pragma once

#include "comm/result_codes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "comm/function_codes.h"

namespace tarvolin {

// Every service record is reference type 6, record 0; the device keeps the read position.
constexpr uint8_t kReferenceType = 6;
constexpr uint16_t kServiceRecord = 0;

constexpr uint16_t kConsoleFile = 2;
constexpr uint16_t kLogFile = 3;
constexpr uint16_t kRemoteFile = 4;
constexpr uint16_t kFifoFile = 7;

// Record lengths asked for, in 16-bit words.
constexpr uint16_t kConsoleReadWords = 100;
constexpr uint16_t kLogReadWords = 100;
constexpr uint16_t kFifoReadWords = 120;
constexpr uint16_t kRemoteReadWords = 100;

// readFileRecord writes at most this many bytes into its buffer.
constexpr std::size_t kFileRecordBufferSize = 255;

// One Read File Record as it came back. buffer is the whole buffer handed to readFileRecord:
// [0] sub-response length, [1] reference type, [2..] record data.
struct FileRecordReply {
    ResultCode result = rcOk;
    uint16_t byteCount = 0;
    std::span<const uint8_t> buffer;

    // The byteCount bytes the device sent, cut to the buffer should the count claim more.
    std::span<const uint8_t> received() const {
        return buffer.first(std::min<std::size_t>(byteCount, buffer.size()));
    }
    // The record data: the received bytes after the length and reference-type bytes.
    std::span<const uint8_t> record() const {
        const auto r = received();
        return r.size() > 2 ? r.subspan(2) : std::span<const uint8_t>{};
    }
};

} // namespace tarvolin
