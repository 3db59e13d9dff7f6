// Reception of firmware and profile images written into files 1, 8, 9 and 10.
//
// A download is a run of Write File Record requests with record numbers 0, 1, 2, ... of 128
// bytes each and a final record 9999 of at most 128 bytes (possibly empty). Record 0 always
// starts a new image; a file shorter than one block arrives as record 9999 alone. A record
// repeated with the same data (the master sends again when an answer was lost) is confirmed
// without being stored twice.
#pragma once

#include "sim/wire.h"

#include <cstdint>
#include <optional>
#include <span>

namespace tarvolin::sim {

constexpr uint16_t kDownloadBlockBytes = 128;
constexpr uint16_t kFinalRecord = 9999;

bool isDownloadFile(uint16_t file);

struct DownloadImage {
    uint16_t file = 0;
    Bytes bytes;
    uint32_t crc = 0; // CRC-32 of bytes
};

class DownloadReceiver {
public:
    enum class Status {
        Accepted,  // stored, the download goes on
        Repeated,  // same record again, confirmed, nothing stored
        Completed, // final record stored: the image is complete
        BadOrder,  // not the record that was due
        BadLength, // a block of the wrong size
    };

    Status receive(uint16_t file, uint16_t record, std::span<const uint8_t> data);

    bool active() const { return active_; }
    uint16_t file() const { return file_; }
    uint16_t nextRecord() const { return next_; }
    std::size_t receivedBytes() const { return image_.size(); }
    // The image of the last completed download.
    const std::optional<DownloadImage>& completed() const { return completed_; }

private:
    bool isRepeat(uint16_t file, uint16_t record, std::span<const uint8_t> data) const;

    bool active_ = false;
    uint16_t file_ = 0;
    uint16_t next_ = 0;
    Bytes image_;
    // The last record taken, to recognise a repeat.
    bool haveLast_ = false;
    uint16_t lastFile_ = 0;
    uint16_t lastRecord_ = 0;
    Bytes lastData_;
    std::optional<DownloadImage> completed_;
};

} // namespace tarvolin::sim
