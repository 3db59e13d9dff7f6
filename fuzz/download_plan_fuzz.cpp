// A file picked for download: its name and contents decide the kind and the records. Whatever
// the file holds, the records must carry exactly the bytes that belong on the device, in order,
// each within the file and the 128-byte block, ending with record 9999.
//
// Input: a name length byte and the name, a tail selector, then the file bytes. The tail, a
// pattern added after the file bytes, makes the file up to 15 KiB longer (selector below 0xF0,
// in 64-byte steps) or brings it to around the most the device takes (0xF0 and above), so
// that files too large for the device are tried without making every input slow.
#include <string_view>
#include <vector>

#include "download/file_kind.h"
#include "download/record_plan.h"
#include "fuzz_input.h"

using namespace tarvolin;
using tarvolin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const auto nameBytes = in.take(in.byte());
    const std::string_view name(reinterpret_cast<const char*>(nameBytes.data()), nameBytes.size());
    const uint8_t selector = in.byte();
    const size_t tail = selector < 0xF0
                            ? selector * size_t{64}
                            : maxDownloadDataBytes - 8 * 64 + (selector - 0xF0) * size_t{64};
    const auto head = in.rest();
    std::vector<uint8_t> file(head.begin(), head.end());
    file.resize(file.size() + tail);
    for (size_t i = head.size(); i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
    // The thread reads no more than this of a file.
    if (file.size() > downloadReadLimit) file.resize(downloadReadLimit);

    const DownloadPlan plan = planDownload(name, file);
    if (plan.verdict != PlanVerdict::Send) {
        require(plan.records.empty(), "a file that is not sent has no records");
        return 0;
    }
    const FileKindInfo kind = detectFileKind(name, file);
    require(kind.kind != FileKind::Unsupported && plan.fileNumber == kind.fileNumber,
            "records go to the file of the detected kind");
    require(!plan.records.empty() && plan.records.back().recordNumber == finalRecordNumber,
            "the last record is 9999");

    // What the device ends up with: the records' bytes in order.
    std::vector<uint8_t> sent;
    for (size_t i = 0; i < plan.records.size(); ++i) {
        const PlannedRecord& r = plan.records[i];
        require(r.recordNumber == (i + 1 == plan.records.size() ? finalRecordNumber : i),
                "records are numbered from 0 without gaps");
        require(r.offset + r.byteCount <= file.size(), "a record lies within the file");
        const RecordPayload p = recordPayload(file, r);
        require(p.dataLength % 2 == 0 && p.dataLength <= downloadBlockSize &&
                    p.recordLength * 2 == p.dataLength && p.dataLength >= r.byteCount &&
                    p.dataLength <= r.byteCount + 1,
                "a record is a whole number of registers with at most one pad byte");
        for (size_t b = r.byteCount; b < p.dataLength; ++b)
            require(p.data[b] == downloadPadByte, "padding is erased flash");
        sent.insert(sent.end(), p.data.begin(), p.data.begin() + r.byteCount);
    }
    std::vector<uint8_t> expected;
    if (kind.kind == FileKind::Firmware) {
        expected.assign(file.begin() + static_cast<std::ptrdiff_t>(kind.dataOffset), file.end());
    } else {
        const size_t blocks = static_cast<size_t>(usedProfileBlocks(file)) + 1;
        expected.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                         file.size(), blocks * downloadBlockSize)));
    }
    require(sent == expected, "the records carry exactly the image");
    return 0;
}
