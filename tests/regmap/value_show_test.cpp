/*
 * Checks the text shown for stored register values, first through formatValue with a table of
 * types and values, then through rowValueText, which takes both from a row. Some entries hold bit
 * patterns that are no real date or time, and these must still give a text.
 */
#include "regmap/value_show.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

struct ShowCase {
    unsigned type;
    // One-register types use the low 16 bits, whatever the upper half holds: 40000 in hundredths
    // reads as -25536 and shows -255.36, and 0x12345 is cut to 0x2345, shown as 9029.
    int32_t value;
    const char* text;
};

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

TEST(ValueShow, RowTextUsesTheRowsType) {
    // The top four bits give the prefix 1, the rest the number 42 padded to nine digits.
    EXPECT_EQ(rowValueText(RowState{26, vtSerial | RS_WIDE, (1 << 28) + 42}), "1.000000042");
}

} // namespace
} // namespace tarvolin
