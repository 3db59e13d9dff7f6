/*
 * Collects the blocks of one download in image_ and, at the final record, keeps them with their
 * CRC-32 in completed_. Each call to receive checks length, then repetition, then order; a refused
 * or repeated record changes no state, so the master can go on with the record that was due.
 */
#include "sim/download_receiver.h"

#include <algorithm>

namespace tarvolin::sim {

bool isDownloadFile(uint16_t file) {
    return file == 1 || file == 8 || file == 9 || file == 10;
}

bool DownloadReceiver::isRepeat(uint16_t file, uint16_t record,
                                std::span<const uint8_t> data) const {
    return haveLast_ && file == lastFile_ && record == lastRecord_ &&
           std::equal(data.begin(), data.end(), lastData_.begin(), lastData_.end());
}

DownloadReceiver::Status DownloadReceiver::receive(uint16_t file, uint16_t record,
                                                   std::span<const uint8_t> data) {
    const bool final = record == kFinalRecord;
    if (final ? data.size() > kDownloadBlockBytes : data.size() != kDownloadBlockBytes)
        return Status::BadLength;
    // Has to come before the order check: a final record sent again finds active_ false and would
    // otherwise pass as a whole short image and replace the completed one. Record 0 is left out
    // because it restarts the download anyway.
    if (record != 0 && isRepeat(file, record, data)) return Status::Repeated;

    if (record == 0) {
        image_.clear();
        active_ = true;
        file_ = file;
        next_ = 0;
    } else if (final && !active_) {
        // Record 9999 alone is a whole image shorter than one block.
        image_.clear();
        file_ = file;
    } else if (!active_ || file != file_ || (!final && record != next_)) {
        return Status::BadOrder;
    }

    image_.insert(image_.end(), data.begin(), data.end());
    haveLast_ = true;
    lastFile_ = file;
    lastRecord_ = record;
    lastData_.assign(data.begin(), data.end());
    if (!final) {
        ++next_;
        return Status::Accepted;
    }
    active_ = false;
    next_ = 0;
    completed_ = DownloadImage{file, image_, crc32(image_)};
    image_.clear();
    return Status::Completed;
}

} // namespace tarvolin::sim
