#include "regmap/value_parse.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

constexpr int32_t kOld = 777; // the row's value before the edit

struct ParseCase {
    unsigned type;
    uint16_t address;
    const char* text; // UTF-8
    ParseStatus status;
    int32_t value; // expected value (kOld when nothing changes)
};

constexpr ParseStatus Ok = ParseStatus::Ok;
constexpr ParseStatus Same = ParseStatus::NoChange;
constexpr ParseStatus Range = ParseStatus::OutOfRange;
constexpr ParseStatus Bad = ParseStatus::ConversionError;

const ParseCase kCases[] = {
    // one-register types scan like "%i" and accept either reading of 16 bits
    {vtUnsigned, 70, "513", Ok, 513},
    {vtUnsigned, 70, "  +42 volts", Ok, 42},
    {vtUnsigned, 70, "65535", Ok, -1},
    {vtUnsigned, 70, "70000", Range, kOld},
    {vtUnsigned, 70, "-32768", Ok, -32768},
    {vtUnsigned, 70, "-32769", Range, kOld},
    {vtUnsigned, 70, "99999999999999999999999999", Range, kOld},
    {vtUnsigned, 70, "010", Ok, 8},
    {vtUnsigned, 70, "", Same, kOld},
    {vtUnsigned, 70, "abc", Same, kOld},
    {vtUnsigned, 70, "-", Same, kOld},
    {vtUnsigned, 70, "\xef\xbc\x91\xef\xbc\x92", Same, kOld}, // full-width digits
    {vtHex, 5003, "0x1F", Ok, 31},
    {vtHex, 5003, "-1", Ok, -1},
    {vtSigned, 5001, "40000", Ok, -25536},
    {vtMilli, 0, "1500", Ok, 1500},
    // serial numbers: prefix.number, or a number with the prefix of its address range
    {vtSerial, 2700, "123456", Ok, (3 << 28) + 123456},
    {vtSerial, 2300, "123456", Ok, (2 << 28) + 123456},
    {vtSerial, 2000, "123456", Ok, (1 << 28) + 123456},
    {vtSerial, 1000, "123456", Ok, (8 << 28) + 123456},
    {vtSerial, 200, "123456", Ok, 123456},
    {vtSerial, 200, "3.000123456", Ok, (3 << 28) + 123456},
    {vtSerial, 200, "15.268435455", Ok, -1},
    {vtSerial, 200, "17.5", Range, kOld},
    {vtSerial, 200, "268435456", Range, kOld},
    {vtSerial, 200, "-5", Range, kOld},
    {vtSerial, 200, "12.", Ok, 12},
    {vtSerial, 200, "x", Same, kOld},
    // hundredths: a decimal fraction, the sign on the whole number
    {vtCenti, 208, "12.5", Ok, 1250},
    {vtCenti, 208, "12.05", Ok, 1205},
    {vtCenti, 208, "12.50", Ok, 1250},
    {vtCenti, 208, "-0.5", Ok, -50},
    {vtCenti, 208, "-1.25", Ok, -125},
    {vtCenti, 208, "08.50", Ok, 850},
    {vtCenti, 208, "12.345", Ok, 1235},
    {vtCenti, 208, "12.3449", Ok, 1234},
    {vtCenti, 208, "-0.995", Ok, -100},
    {vtCenti, 208, ".5", Ok, 50},
    {vtCenti, 208, "12,5", Ok, 1250},
    {vtCenti, 208, "400", Ok, -25536},
    {vtCenti, 208, "655.35", Ok, -1},
    {vtCenti, 208, "655.36", Range, kOld},
    {vtCenti, 208, "-327.68", Ok, -32768},
    {vtCenti, 208, "-327.69", Range, kOld},
    {vtCenti, 208, ".", Same, kOld},
    {vtCenti, 208, "- 1", Same, kOld},
    // counters take a full 32-bit number, signed or unsigned
    {vtCounter, 3010, "4294967295", Ok, -1},
    {vtCounter, 3010, "-2147483648", Ok, INT32_MIN},
    {vtCounter, 3010, "0x12345678", Ok, 0x12345678},
    {vtCounter, 3010, "4294967296", Range, kOld},
    {vtCounter, 3010, "-2147483649", Range, kOld},
    // 12.4 and 4.1.11 bit fields
    {vtSplit12_4, 79, "5.3", Ok, 83},
    {vtSplit12_4, 79, "5", Ok, 5},
    {vtSplit12_4, 79, "4095.15", Ok, 65535},
    {vtSplit12_4, 79, "5.16", Range, kOld},
    {vtSplit12_4, 79, "4096.0", Range, kOld},
    {vtSplit12_4, 79, "5000", Range, kOld},
    {vtSplit12_4, 79, "-5", Range, kOld},
    {vtSplit12_4, 79, "x", Same, kOld},
    {vtSplit4_1_11, 82, "1.1.100", Ok, 6244},
    {vtSplit4_1_11, 82, "15.1.2047", Ok, 65535},
    {vtSplit4_1_11, 82, "1.2.100", Range, kOld},
    {vtSplit4_1_11, 82, "16.0.0", Range, kOld},
    {vtSplit4_1_11, 82, "1.1.2048", Range, kOld},
    {vtSplit4_1_11, 82, "1.1", Same, kOld},
    // times: hh:mm:ss or hh:mm, two-second resolution
    {vtTime, 6, "23:59:59", Ok, 43199},
    {vtTime, 6, "23:59", Ok, 43170},
    {vtTime, 6, " 7:05:03 ", Ok, 12751},
    {vtTime, 6, "24:00", Bad, kOld},
    {vtTime, 6, "12:60", Bad, kOld},
    {vtTime, 6, "12", Bad, kOld},
    {vtTime, 6, "", Bad, kOld},
    // dates in the form the grid shows; the register holds the years 2000-2127
    {vtDate, 7, "29.07.2016", Ok, 8445},
    {vtDate, 7, "29.7.16", Ok, 8445},
    {vtDate, 7, "1.1.2000", Ok, 33},
    {vtDate, 7, "31.12.2127", Ok, 65439},
    {vtDate, 7, "29.02.2000", Ok, 2 * 32 + 29},
    {vtDate, 7, "1.1.2128", Bad, kOld},
    {vtDate, 7, "31.12.1999", Bad, kOld},
    {vtDate, 7, "29.02.2100", Bad, kOld},
    {vtDate, 7, "31.04.2016", Bad, kOld},
    {vtDate, 7, "29.07.216", Bad, kOld},
    {vtDate, 7, "today", Bad, kOld},
};

TEST(ValueParse, EntryRules) {
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const ParseCase& c : kCases) {
        const RowState row{c.address, static_cast<uint8_t>(c.type | RS_WRITABLE), kOld};
        const ParseResult r = ParseRowValue(QString::fromUtf8(c.text), row, german);
        EXPECT_EQ(r.status, c.status) << "type " << c.type << " text '" << c.text << "'";
        EXPECT_EQ(r.value, c.value) << "type " << c.type << " text '" << c.text << "'";
    }
}

TEST(ValueParse, MessagesNameTheTypedText) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(ParseRowValue("70000", RowState{70, vtUnsigned, 0}, german).message,
              "Value out of range: 70000");
    EXPECT_EQ(ParseRowValue("31.02.2016", RowState{7, vtDate, 0}, german).message,
              "'31.02.2016' is not a valid date");
    EXPECT_EQ(ParseRowValue("25:00", RowState{6, vtTime, 0}, german).message,
              "'25:00' is not a valid time");
    EXPECT_TRUE(ParseRowValue("12", RowState{70, vtUnsigned, 0}, german).message.isEmpty());
}

// Besides the shown day.month.year form, the locale's own short date is accepted.
TEST(ValueParse, DatesInTheLocalesShortForm) {
    struct Case {
        QLocale locale;
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "7/29/2016", true},
        {QLocale(QLocale::English, QLocale::UnitedStates), "7/29/16", true},
        {QLocale(QLocale::English, QLocale::UnitedStates), "29.07.2016", true},
        {QLocale(QLocale::English, QLocale::UnitedStates), "29/7/2016", false},
        {QLocale(QLocale::Swedish, QLocale::Sweden), "2016-07-29", true},
        {QLocale(QLocale::German, QLocale::Germany), "7/29/2016", false},
    };
    for (const Case& c : cases) {
        const ParseResult r = ParseRowValue(c.text, RowState{7, vtDate, kOld}, c.locale);
        EXPECT_EQ(r.status, c.ok ? ParseStatus::Ok : ParseStatus::ConversionError)
            << c.text << " in " << c.locale.name().toStdString();
        EXPECT_EQ(r.value, c.ok ? 8445 : kOld) << c.text;
    }
}

} // namespace
} // namespace tarvolin
