#include "download/record_plan.h"

#include <algorithm>
#include <cstdio>

namespace tarvolin {

namespace {

constexpr std::string_view unsupportedText = "Unsupported File Type";

std::string profileBlocksText(int blocks) {
    char text[32];
    std::snprintf(text, sizeof text, "%i Profile Blocks", blocks);
    return text;
}

// Consecutive blocks from record 0; the block that comes up short at the end of the file, or
// for a profile the first block after its used ones, becomes the final record 9999.
std::vector<PlannedRecord> planRecords(size_t dataOffset, size_t fileSize, int profileBlocks) {
    std::vector<PlannedRecord> records;
    size_t offset = dataOffset;
    for (uint16_t number = 0;; ++number) {
        size_t count = std::min(downloadBlockSize, fileSize - offset);
        bool profileDone = profileBlocks >= 0 && number >= profileBlocks;
        if (count < downloadBlockSize || profileDone) number = finalRecordNumber;
        records.push_back({number, offset, static_cast<uint16_t>(count)});
        offset += count;
        if (number == finalRecordNumber) break;
    }
    return records;
}

} // namespace

DownloadPlan planDownload(std::string_view fileName, std::span<const uint8_t> bytes) {
    FileKindInfo kind = detectFileKind(fileName, bytes);
    DownloadPlan plan;
    plan.fileNumber = kind.fileNumber;
    switch (kind.kind) {
    case FileKind::Unsupported:
        plan.verdict = PlanVerdict::Unsupported;
        plan.startText = unsupportedText;
        return plan;
    case FileKind::Profile: {
        // A profile never sends more than its used blocks and one more, so its length
        // does not matter.
        int blocks = usedProfileBlocks(bytes);
        plan.startText = profileBlocksText(blocks);
        if (blocks == 0) {
            plan.verdict = PlanVerdict::NoProfileBlocks;
            return plan;
        }
        plan.verdict = PlanVerdict::Send;
        plan.records = planRecords(0, bytes.size(), blocks);
        return plan;
    }
    case FileKind::Firmware:
        plan.startText = kind.firstLine;
        // Sending the first 10000 blocks of a longer image would end with record 9999 as if
        // the image were complete while its tail is lost.
        if (bytes.size() - kind.dataOffset > maxDownloadDataBytes) {
            plan.verdict = PlanVerdict::TooLarge;
            return plan;
        }
        plan.verdict = PlanVerdict::Send;
        plan.records = planRecords(kind.dataOffset, bytes.size(), -1);
        return plan;
    }
    return plan;
}

RecordPayload recordPayload(std::span<const uint8_t> bytes, const PlannedRecord& record) {
    RecordPayload payload;
    payload.data.fill(downloadPadByte);
    size_t available = record.offset < bytes.size() ? bytes.size() - record.offset : 0;
    size_t count = std::min({size_t{record.byteCount}, downloadBlockSize, available});
    if (count > 0) std::copy_n(&bytes[record.offset], count, payload.data.begin());
    payload.dataLength = static_cast<uint16_t>(count + (count & 1));
    payload.recordLength = static_cast<uint16_t>(payload.dataLength / 2);
    return payload;
}

} // namespace tarvolin
