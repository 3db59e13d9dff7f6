/*
 * Checks how a file is turned into a download plan, without a link or a device. A table pairs file
 * names and contents with the expected verdict, file number, start text and records; one test
 * plans each case and joins the payloads again to compare them with the file. Smaller tests cover
 * the padding of an odd block, the limit on the first line and the counting of used profile
 * blocks. The builders at the top make firmware images and profiles whose bytes show where they
 * came from.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "download/file_kind.h"
#include "download/record_plan.h"

using namespace tarvolin;

namespace {

using Bytes = std::vector<uint8_t>;

// A header line followed by count bytes that differ from their neighbours.
Bytes image(std::string_view header, size_t count) {
    Bytes bytes(header.begin(), header.end());
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
    return bytes;
}

// Profile blocks of 128 bytes, erased except the marked ones, which carry their block number.
Bytes profile(int blocks, const std::vector<int>& used, int usedAt = 0) {
    // Block b is marked with the value b at offset usedAt: profile(6, {0, 1, 3}) has a 3 at byte
    // 384. Each b must be below blocks, or the write lands outside the vector, and a mark of 255
    // would look erased.
    Bytes bytes(static_cast<size_t>(blocks) * 128, 0xFF);
    for (int b : used)
        bytes[static_cast<size_t>(b) * 128 + static_cast<size_t>(usedAt)] = static_cast<uint8_t>(b);
    return bytes;
}

std::vector<int> numberedBlocks(int count) {
    std::vector<int> blocks(static_cast<size_t>(count));
    std::iota(blocks.begin(), blocks.end(), 0);
    return blocks;
}

// byteCount is the number of file bytes in the record, before an odd count is padded.
struct Expected {
    uint16_t recordNumber;
    uint16_t byteCount;
};

// Full records numbered from 0. A case adds its closing record with the operator below:
// numbered(2) + Expected{9999, 44} describes 300 bytes, 2 * 128 + 44.
std::vector<Expected> numbered(int count, uint16_t byteCount = 128) {
    std::vector<Expected> records;
    for (int i = 0; i < count; ++i) records.push_back({static_cast<uint16_t>(i), byteCount});
    return records;
}

std::vector<Expected> operator+(std::vector<Expected> a, Expected last) {
    a.push_back(last);
    return a;
}

// startText also serves as the header length for a firmware case, since the text is the header
// line itself.
struct PlanCase {
    const char* name;
    std::string fileName;
    Bytes bytes;
    PlanVerdict verdict;
    uint16_t fileNumber;
    std::string startText;
    std::vector<Expected> records;
};

// Firmware leaves its remainder to record 9999, which is empty when the blocks come out even: 256
// bytes give two full records and an empty one. The largest image is the exception, as numbers 0
// to 9998 are used up and 9999 takes a full block. A profile sends its blocks up to the last used
// one, at most 50, gaps included; the full block after them goes as 9999, or an empty record if
// the file ends there.
std::vector<PlanCase> planCases() {
    return {
        {"klp1_300", "fw.bin", image("KLP1\r\n", 300), PlanVerdict::Send, 1, "KLP1\r\n",
         numbered(2) + Expected{9999, 44}},
        {"rmx_256_ends_empty", "fw.bin", image("RMX \r\n", 256), PlanVerdict::Send, 8, "RMX \r\n",
         numbered(2) + Expected{9999, 0}},
        {"one_byte_over_a_block", "fw.vuf", image("KLP1\r\n", 129), PlanVerdict::Send, 1,
         "KLP1\r\n", numbered(1) + Expected{9999, 1}},
        {"header_only",
         "fw.bin",
         image("KLP1\r\n", 0),
         PlanVerdict::Send,
         1,
         "KLP1\r\n",
         {{9999, 0}}},
        {"rpb_with_rmxp_header",
         "p.rpb",
         image("RMXP\r\n", 10),
         PlanVerdict::Send,
         10,
         "RMXP\r\n",
         {{9999, 10}}},
        {"capital_rpf_is_profile", "/tmp/P.RPF", profile(2, {0}), PlanVerdict::Send, 9,
         "1 Profile Blocks", numbered(1) + Expected{9999, 128}},
        // The header line of a profile is data like any other byte.
        {"rpf_wins_over_header", "x.Rpf", image("KLP1\r\n", 250), PlanVerdict::Send, 9,
         "2 Profile Blocks", numbered(2) + Expected{9999, 0}},
        {"line_feed_alone",
         "fw.bin",
         image("KLP1\n", 300),
         PlanVerdict::Unsupported,
         0,
         "Unsupported File Type",
         {}},
        {"header_case_matters",
         "fw.bin",
         image("klp1\r\n", 300),
         PlanVerdict::Unsupported,
         0,
         "Unsupported File Type",
         {}},
        {"rpb_without_header",
         "p.rpb",
         profile(3, {0, 1}),
         PlanVerdict::Unsupported,
         0,
         "Unsupported File Type",
         {}},
        {"empty_bin", "e.bin", {}, PlanVerdict::Unsupported, 0, "Unsupported File Type", {}},
        {"empty_profile", "e.rpf", {}, PlanVerdict::NoProfileBlocks, 9, "0 Profile Blocks", {}},
        {"profile_gap", "p.rpf", profile(6, {0, 1, 3}), PlanVerdict::Send, 9, "4 Profile Blocks",
         numbered(4) + Expected{9999, 128}},
        {"profile_used_by_byte_64", "p.rpf", profile(3, {1}, 64), PlanVerdict::Send, 9,
         "2 Profile Blocks", numbered(2) + Expected{9999, 128}},
        {"profile_50_used_then_more", "p.rpf", profile(60, numberedBlocks(60)), PlanVerdict::Send,
         9, "50 Profile Blocks", numbered(50) + Expected{9999, 128}},
        {"profile_50_used_file_ends", "p.rpf", profile(50, numberedBlocks(50)), PlanVerdict::Send,
         9, "50 Profile Blocks", numbered(50) + Expected{9999, 0}},
        {"largest_image", "fw.bin", image("KLP1\r\n", maxDownloadDataBytes), PlanVerdict::Send, 1,
         "KLP1\r\n", numbered(9999) + Expected{9999, 128}},
        {"too_large",
         "fw.bin",
         image("KLP1\r\n", maxDownloadDataBytes + 1),
         PlanVerdict::TooLarge,
         1,
         "KLP1\r\n",
         {}},
    };
}

} // namespace

TEST(RecordPlan, Cases) {
    for (const PlanCase& c : planCases()) {
        SCOPED_TRACE(c.name);
        DownloadPlan plan = planDownload(c.fileName, c.bytes);
        EXPECT_EQ(plan.verdict, c.verdict);
        EXPECT_EQ(plan.fileNumber, c.fileNumber);
        EXPECT_EQ(plan.startText, c.startText);
        // Must stop the test on a mismatch, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(plan.records.size(), c.records.size());
        for (size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(plan.records[i].recordNumber, c.records[i].recordNumber) << "record " << i;
            EXPECT_EQ(plan.records[i].byteCount, c.records[i].byteCount) << "record " << i;
        }
        if (plan.records.empty()) continue;

        // The records carry the file from the first byte after the header, in order, unchanged.
        size_t dataOffset = c.fileNumber == profileFileNumber ? 0 : c.startText.size();
        // A firmware file is compared from behind its header line, a profile from byte 0.
        Bytes sent;
        for (const PlannedRecord& r : plan.records) {
            RecordPayload p = recordPayload(c.bytes, r);
            // An odd count is rounded up to whole 16-bit words: 44 stays 44, 1 becomes 2.
            ASSERT_EQ(p.dataLength, r.byteCount + r.byteCount % 2);
            ASSERT_EQ(p.recordLength * 2, p.dataLength);
            // Copies byteCount bytes and leaves the pad out, since the pad is not in the file.
            sent.insert(sent.end(), p.data.begin(), p.data.begin() + r.byteCount);
        }
        // Guards the comparison below from reading past the file. The sum may be smaller: the
        // profile of 60 used blocks sends only 51.
        ASSERT_LE(dataOffset + sent.size(), c.bytes.size());
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), c.bytes.begin() + dataOffset));
    }
}

TEST(RecordPlan, OddBlockIsPaddedWithErasedByte) {
    // 129 bytes give one full record and a closing one with a single byte, which needs the pad.
    Bytes bytes = image("KLP1\r\n", 129);
    DownloadPlan plan = planDownload("fw.bin", bytes);
    ASSERT_EQ(plan.records.size(), 2u);
    RecordPayload last = recordPayload(bytes, plan.records[1]);
    EXPECT_EQ(last.dataLength, 2);
    EXPECT_EQ(last.recordLength, 1);
    EXPECT_EQ(last.data[0], bytes.back());
    EXPECT_EQ(last.data[1], 0xFF);
}

TEST(FileKind, FirstLineIsBoundedAt63Bytes) {
    // 70 bytes with the line feed past the 63rd: the line stops at 63 bytes and matches nothing.
    Bytes longLine(70, 'A');
    longLine[68] = '\n';
    EXPECT_EQ(firstLineOf(longLine).size(), 63u);
    EXPECT_EQ(detectFileKind("x.bin", longLine).kind, FileKind::Unsupported);

    // The second filler byte is 1 * 7 + 3 = 10, a line feed. The line therefore does end, but a
    // byte 3 stands between the carriage return and the line feed, so it is no known header.
    Bytes crOnly = image("KLP1\r", 20);
    EXPECT_EQ(detectFileKind("x.bin", crOnly).kind, FileKind::Unsupported);
}

TEST(FileKind, UsedProfileBlocksLooksAtFullBlocksOnly) {
    // A used block 2 that is one byte short is not a block: the count stops before it.
    Bytes shortTail = profile(3, {0, 2});
    // Leaves 383 bytes, of which block 2 has only 127. Blocks 0 and 1 remain, and the last used
    // one is 0, hence a count of 1.
    shortTail.pop_back();
    EXPECT_EQ(usedProfileBlocks(shortTail), 1);
    // A used block 50 lies beyond the blocks looked at.
    EXPECT_EQ(usedProfileBlocks(profile(52, {3, 50})), 4);
    // The count is the index of the last used block plus one, so a fully erased file gives 0,
    // while block 3 in the line above gives 4.
    EXPECT_EQ(usedProfileBlocks(profile(10, {})), 0);
}
