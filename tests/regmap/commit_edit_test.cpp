/*
 * Runs planCommitEdit on a row, typed text and two switches (edit cancelled, device present) and
 * checks the returned plan: the write to send, if there is one, the value the row ends with, and
 * whether the editor stays open. Each test covers one outcome: usable text is encoded and written,
 * unusable text sends the old value again, and some cases send nothing.
 */
#include "regmap/commit_edit.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvolin {
namespace {

const QLocale kGerman(QLocale::German, QLocale::Germany);

// The previous value 5 differs from 0 and from the numbers typed into this row, so a fallback to
// it can be told from an accepted entry.
constexpr RowState kUnsignedRow{70, vtUnsigned | RS_WRITABLE, 5};
constexpr RowState kCounterRow{3010, vtCounter | RS_WIDE | RS_WRITABLE, 0};
constexpr RowState kDateRow{7, vtDate | RS_WRITABLE, 8445};

// Only the first byteCount() bytes of data belong to the write; cutting there makes a wrong count
// fail the comparison too.
std::vector<uint8_t> bytesOf(const RegisterWrite& w) {
    return std::vector<uint8_t>(w.data.begin(), w.data.begin() + w.byteCount());
}

TEST(CommitEdit, WritesTheValueHighByteFirst) {
    struct Case {
        RowState row;
        const char* text;
        uint16_t start;
        uint16_t quantity;
        std::vector<uint8_t> bytes;
    };
    // 513 is 0x0201 and -2 is 0xFFFE in 16 bits. Serial "3.5" packs to 0x30000005, so 00 05 goes
    // out before 30 00.
    const Case cases[] = {
        {kUnsignedRow, "513", 70, 1, {0x02, 0x01}},
        {RowState{5001, vtSigned | RS_WRITABLE, 0}, "-2", 5001, 1, {0xFF, 0xFE}},
        // a wide row: its own register gets the low half, the next register the high half
        {kCounterRow, "0x12345678", 3010, 2, {0x56, 0x78, 0x12, 0x34}},
        {RowState{26, vtSerial | RS_WIDE | RS_WRITABLE, 0}, "3.5", 26, 2, {0x00, 0x05, 0x30, 0x00}},
    };
    for (const Case& c : cases) {
        const CommitPlan plan = planCommitEdit(c.row, c.text, false, true, kGerman);
        ASSERT_TRUE(plan.write.has_value()) << c.text;
        EXPECT_FALSE(plan.keepEditing);
        EXPECT_EQ(plan.write->startRegister, c.start) << c.text;
        EXPECT_EQ(plan.write->quantity, c.quantity) << c.text;
        EXPECT_EQ(bytesOf(*plan.write), c.bytes) << c.text;
    }
}

// Text that changes nothing, or asks for a value the register cannot hold, writes the
// previous value back.
TEST(CommitEdit, UnusableTextWritesThePreviousValueBack) {
    // No number at all, a number above 65535 and one below 0.
    for (const char* text : {"abc", "70000", "-1"}) {
        const CommitPlan plan = planCommitEdit(kUnsignedRow, text, false, true, kGerman);
        EXPECT_EQ(plan.value, 5) << text;
        ASSERT_TRUE(plan.write.has_value()) << text;
        EXPECT_EQ(bytesOf(*plan.write), (std::vector<uint8_t>{0x00, 0x05})) << text;
    }
    EXPECT_EQ(planCommitEdit(kUnsignedRow, "70000", false, true, kGerman).parse.message,
              "Value out of range: 70000");
}

TEST(CommitEdit, CasesThatSendNothing) {
    struct Case {
        const char* what;
        RowState row;
        const char* text;
        bool cancel;
        bool device;
        NoWriteReason reason;
        int32_t value;
        bool keepEditing;
    };
    // Offline still takes over the 99, while cancelled and read-only rows keep 5. A bad date keeps
    // the editor open, with None as the reason.
    const Case cases[] = {
        {"escape", kUnsignedRow, "99", true, true, NoWriteReason::Cancelled, 5, false},
        {"offline", kUnsignedRow, "99", false, false, NoWriteReason::NoDevice, 99, false},
        {"read-only row", RowState{5, vtUnsigned, 5}, "99", false, true, NoWriteReason::NotWritable,
         5, false},
        {"bad date", kDateRow, "32.13.2016", false, true, NoWriteReason::None, 8445, true},
    };
    for (const Case& c : cases) {
        const CommitPlan plan = planCommitEdit(c.row, c.text, c.cancel, c.device, kGerman);
        EXPECT_FALSE(plan.write.has_value()) << c.what;
        EXPECT_EQ(plan.reason, c.reason) << c.what;
        EXPECT_EQ(plan.value, c.value) << c.what;
        EXPECT_EQ(plan.keepEditing, c.keepEditing) << c.what;
    }
    EXPECT_EQ(planCommitEdit(kDateRow, "32.13.2016", false, true, kGerman).parse.message,
              "'32.13.2016' is not a valid date");
}

} // namespace
} // namespace tarvolin
