/*
 * Checks the text of a register value in two ways: a table of hand-picked values with their
 * expected texts, then a sweep of type codes 0 to 15 that compares each text with one printed from
 * the same bits by snprintf. The table pins the wording, and the sweep reaches the edge values
 * that the table lacks. The last test goes through a RowState, whose flags carry the type.
 */
#include "regmap/value_show.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tarvolin {
namespace {

struct ShowCase {
    unsigned type;
    int32_t value;
    const char* text;
};

// Types other than vtSerial and vtCounter use the low 16 bits, so 40000 as vtCenti is -25536 and
// shows as -255.36. Date and time fields are not range checked: 0xFFFF gives month 15 or hour 36.
const ShowCase kShowCases[] = {
    {vtUnsigned, -1, "65535"},
    {vtSigned, 0xFFFF, "-1"},
    {vtHex, 31, "0x001F"},
    {vtHex, -1, "0xFFFF"},
    {vtSerial, (3 << 28) + 123456, "3.000123456"},
    {vtSerial, -1, "15.268435455"},
    {vtCenti, 1205, "12.05"},
    {vtCenti, -125, "-1.25"},
    {vtCenti, 5, "0.05"},
    {vtCenti, 40000, "-255.36"},
    {vtDate, 8445, "29.07.2016"},
    {vtDate, 0xFFFF, "31.15.2127"},
    {vtTime, 43199, "23:59:58"},
    {vtTime, 0xFFFF, "36:24:30"},
    {vtCounter, -1, "4294967295"},
    {vtMilli, 5, "0.005"},
    {vtMilli, -1500, "-1.500"},
    {vtMilli, 12345, "12.345"},
    {vtSplit12_4, 83, "5.3"},
    {vtSplit12_4, 5, "0.5"},
    {vtSplit12_4, 80, "5.0"},
    {vtSplit4_1_11, 6244, "1.1.0100"},
    {vtStamp, 30646, "15.07 13:30"},
    {vtVersion, 0x0102, "1.2"},
    {13, 0x12345, "9029"}, // a code without a rule shows its register unsigned
    // flags beyond the type code do not change the text
    {vtHex | RS_WIDE | RS_WRITABLE | RS_GROUP_START, 255, "0x00FF"},
};

TEST(ValueShow, FormatsEachType) {
    for (const ShowCase& c : kShowCases)
        EXPECT_EQ(formatValue(c.type, c.value), QString::fromLatin1(c.text))
            << "type " << c.type << " value " << c.value;
}

// The grid's texts as printf formats give them, for every register value of every type: the
// digits written by hand must never differ from them.
TEST(ValueShow, EveryRegisterValueAsItsPrintfFormatWritesIt) {
    const auto printed = [](unsigned type, int32_t value) {
        const uint32_t v = static_cast<uint32_t>(value);
        const unsigned u = v & 0xFFFF;
        const int s = static_cast<int16_t>(u);
        char text[64];
        switch (type) {
        case vtSigned: std::snprintf(text, sizeof text, "%i", s); break;
        case vtHex: std::snprintf(text, sizeof text, "0x%04X", u); break;
        case vtSerial: std::snprintf(text, sizeof text, "%u.%09u", v >> 28, v & 0x0FFFFFFF); break;
        // The floating-point value keeps its sign when the whole part is 0: -5 gives -0.05, while
        // an integer division by 100 would give 0 and lose the minus.
        case vtCenti: std::snprintf(text, sizeof text, "%4.2f", s * 0.01); break;
        case vtDate:
            std::snprintf(text, sizeof text, "%02u.%02u.%04u", u & 0x1F, (u >> 5) & 0x0F,
                          (u >> 9) + 2000);
            break;
        case vtTime:
            // The register counts steps of two seconds: 43199 is 23 * 1800 + 59 * 30 + 29, hence
            // 23:59:58.
            std::snprintf(text, sizeof text, "%02u:%02u:%02u", u / 1800, (u % 1800) / 30,
                          (u % 30) * 2);
            break;
        case vtCounter: std::snprintf(text, sizeof text, "%u", v); break;
        case vtMilli: std::snprintf(text, sizeof text, "%5.3f", s * 0.001); break;
        case vtSplit12_4: std::snprintf(text, sizeof text, "%u.%u", u >> 4, u & 0x0F); break;
        case vtSplit4_1_11:
            std::snprintf(text, sizeof text, "%u.%u.%04u", u >> 12, (u >> 11) & 1, u & 0x07FF);
            break;
        case vtStamp:
            std::snprintf(text, sizeof text, "%02u.%02u %02u:%02u", (u >> 7) & 0x1F, u >> 12,
                          (u >> 2) & 0x1F, (u & 3) * 15);
            break;
        case vtVersion: std::snprintf(text, sizeof text, "%u.%u", u >> 8, u & 0xFF); break;
        default: std::snprintf(text, sizeof text, "%u", u); break;
        }
        return QString::fromLatin1(text);
    };
    for (unsigned type = 0; type < 16; ++type) {
        // ASSERT ends the test at the first mismatch; with EXPECT one wrong rule could report
        // 65536 failures.
        for (int32_t value = 0; value <= 0xFFFF; ++value)
            ASSERT_EQ(formatValue(type, value), printed(type, value)) << type << " " << value;
        // Upper bits must not leak into a 16-bit text: 0x10000 is 0 as vtUnsigned but 65536 as
        // vtCounter.
        for (int32_t wide : {int32_t(0x7FFFFFFF), int32_t(0x80000000), -1, 0x12345678, 0x10000})
            ASSERT_EQ(formatValue(type, wide), printed(type, wide)) << type << " " << wide;
    }
}

TEST(ValueShow, RowTextUsesTheRowsType) {
    EXPECT_EQ(rowValueText(RowState{26, vtSerial | RS_WIDE, (1 << 28) + 42}), "1.000000042");
}

} // namespace
} // namespace tarvolin
