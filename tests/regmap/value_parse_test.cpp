/*
 * Feeds typed text to ParseRowValue and checks the status, the value and the message that come
 * back. The main test walks one table: each entry becomes a writable row holding kOld, the text is
 * parsed for it, and an accepted value then goes through formatValue as a poll would deliver it.
 * Entry and display rules are thus held together, so a change to one type's packing has to be made
 * on both sides. Two smaller tests cover the wording of refusals and the short date forms of
 * several locales.
 */
#include "regmap/value_parse.h"
#include "regmap/value_show.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// No accepted entry expects 777, so finding it in a result means that the row's value was handed
// back untouched.
constexpr int32_t kOld = 777; // the row's value before the edit

// One typed text and what must come of it. The address matters as well as the type: the same
// "123456" gets serial prefix 3 at 2700 and prefix 0 at 200.
struct ParseCase {
    unsigned type;
    uint16_t address;
    // Decoded as UTF-8 by the test, so the full-width entry reaches the parser as two characters
    // outside ASCII, which must not count as digits.
    const char* text; // UTF-8
    ParseStatus status;
    // The packed register value, as a signed number. Time 7:05:03 is 25503 seconds, halved to
    // 12751; "5.3" in 12.4 form is 5 * 16 + 3 = 83; "1.1.100" in 4.1.11 form is 4096 + 2048 + 100
    // = 6244. A full register may stand as -1 (vtUnsigned "65535") or as 65535 (vtSplit12_4
    // "4095.15").
    int32_t value;     // expected value (kOld when nothing changes)
    // May differ from the typed text where the type drops detail: "23:59:59" comes back as
    // 23:59:58 because the register counts two-second steps. It is nullptr for the entries that
    // are not accepted.
    const char* shown; // what the row shows once it holds the value, for accepted texts
};

constexpr ParseStatus Ok = ParseStatus::Ok;
// Expected where no number can be read, as in "abc" or a lone "-". It differs from a refusal,
// although both must leave kOld in place.
constexpr ParseStatus Same = ParseStatus::NoChange;
constexpr ParseStatus Range = ParseStatus::OutOfRange;
// In the table just the time and date entries expect this status. An empty time is refused with
// it, while empty text for a number type counts as no change.
constexpr ParseStatus Bad = ParseStatus::ConversionError;

// Every accepted text must come back as typed when the row is read again (up to the type's
// precision); every refused one leaves the row's value alone.
const ParseCase kCases[] = {
    // one-register types scan like "%i"; each accepts the range it shows
    {vtUnsigned, 70, "513", Ok, 513, "513"},
    {vtUnsigned, 70, "  +42 volts", Ok, 42, "42"},
    {vtUnsigned, 70, "65535", Ok, -1, "65535"},
    {vtUnsigned, 70, "0", Ok, 0, "0"},
    {vtUnsigned, 70, "010", Ok, 8, "8"},
    {vtUnsigned, 70, "0x10", Ok, 16, "16"},
    {vtUnsigned, 70, "-1", Range, kOld, nullptr},
    {vtUnsigned, 70, "70000", Range, kOld, nullptr},
    {vtUnsigned, 70, "99999999999999999999999999", Range, kOld, nullptr},
    {vtUnsigned, 70, "", Same, kOld, nullptr},
    {vtUnsigned, 70, "abc", Same, kOld, nullptr},
    {vtUnsigned, 70, "-", Same, kOld, nullptr},
    {vtUnsigned, 70, "\xef\xbc\x91\xef\xbc\x92", Same, kOld, nullptr}, // full-width digits
    {vtSigned, 5001, "-32768", Ok, -32768, "-32768"},
    {vtSigned, 5001, "32767", Ok, 32767, "32767"},
    {vtSigned, 5001, "-5", Ok, -5, "-5"},
    {vtSigned, 5001, "32768", Range, kOld, nullptr},
    {vtSigned, 5001, "40000", Range, kOld, nullptr},
    {vtSigned, 5001, "-32769", Range, kOld, nullptr},
    {vtHex, 5003, "0x1F", Ok, 31, "0x001F"},
    {vtHex, 5003, "-1", Ok, -1, "0xFFFF"},
    {vtHex, 5003, "65535", Ok, -1, "0xFFFF"},
    {vtHex, 5003, "0x10000", Range, kOld, nullptr},
    {vtHex, 5003, "-32769", Range, kOld, nullptr},
    // types no writable row carries keep taking either reading of the register
    {vtMilli, 0, "1500", Ok, 1500, "1.500"},
    {vtStamp, 0, "30646", Ok, 30646, "15.07 13:30"},
    {vtVersion, 0, "0x0203", Ok, 0x0203, "2.3"},
    // serial numbers: prefix.number, or a number with the prefix of its address range
    {vtSerial, 2700, "123456", Ok, (3 << 28) + 123456, "3.000123456"},
    {vtSerial, 2300, "123456", Ok, (2 << 28) + 123456, "2.000123456"},
    {vtSerial, 2000, "123456", Ok, (1 << 28) + 123456, "1.000123456"},
    {vtSerial, 1000, "123456", Ok, (8 << 28) + 123456, "8.000123456"},
    {vtSerial, 200, "123456", Ok, 123456, "0.000123456"},
    {vtSerial, 200, "3.000123456", Ok, (3 << 28) + 123456, "3.000123456"},
    {vtSerial, 200, "15.268435455", Ok, -1, "15.268435455"},
    {vtSerial, 200, "12.", Ok, 12, "0.000000012"},
    {vtSerial, 200, "17.5", Range, kOld, nullptr},
    {vtSerial, 200, "268435456", Range, kOld, nullptr},
    {vtSerial, 200, "-5", Range, kOld, nullptr},
    {vtSerial, 200, "x", Same, kOld, nullptr},
    // hundredths: a decimal number and nothing else, the sign on the whole number
    {vtCenti, 208, "12.5", Ok, 1250, "12.50"},
    {vtCenti, 208, "12.05", Ok, 1205, "12.05"},
    {vtCenti, 208, "12.50", Ok, 1250, "12.50"},
    {vtCenti, 208, "-0.5", Ok, -50, "-0.50"},
    {vtCenti, 208, "-1.25", Ok, -125, "-1.25"},
    {vtCenti, 208, "08.50", Ok, 850, "8.50"},
    {vtCenti, 208, "12.345", Ok, 1235, "12.35"},
    {vtCenti, 208, "12.3449", Ok, 1234, "12.34"},
    {vtCenti, 208, "-0.995", Ok, -100, "-1.00"},
    {vtCenti, 208, ".5", Ok, 50, "0.50"},
    {vtCenti, 208, "12.", Ok, 1200, "12.00"},
    {vtCenti, 208, " 12,5 ", Ok, 1250, "12.50"},
    {vtCenti, 208, "327.67", Ok, 32767, "327.67"},
    {vtCenti, 208, "-327.68", Ok, -32768, "-327.68"},
    {vtCenti, 208, "400", Range, kOld, nullptr},
    {vtCenti, 208, "327.68", Range, kOld, nullptr},
    {vtCenti, 208, "-327.69", Range, kOld, nullptr},
    {vtCenti, 208, "655.35", Range, kOld, nullptr},
    {vtCenti, 208, "0x10", Range, kOld, nullptr},
    {vtCenti, 208, "1e3", Range, kOld, nullptr},
    {vtCenti, 208, "12abc", Range, kOld, nullptr},
    {vtCenti, 208, "1.2.3", Range, kOld, nullptr},
    {vtCenti, 208, ".", Same, kOld, nullptr},
    {vtCenti, 208, "- 1", Same, kOld, nullptr},
    {vtCenti, 208, "", Same, kOld, nullptr},
    // counters take a full unsigned 32-bit number
    {vtCounter, 3010, "4294967295", Ok, -1, "4294967295"},
    {vtCounter, 3010, "0x12345678", Ok, 0x12345678, "305419896"},
    {vtCounter, 3010, "0", Ok, 0, "0"},
    {vtCounter, 3010, "4294967296", Range, kOld, nullptr},
    {vtCounter, 3010, "-1", Range, kOld, nullptr},
    // 12.4 and 4.1.11 bit fields, in the form they are shown
    {vtSplit12_4, 79, "5.3", Ok, 83, "5.3"},
    {vtSplit12_4, 79, "4095.15", Ok, 65535, "4095.15"},
    {vtSplit12_4, 79, "0.0", Ok, 0, "0.0"},
    {vtSplit12_4, 79, "5", Range, kOld, nullptr},
    {vtSplit12_4, 79, "5.16", Range, kOld, nullptr},
    {vtSplit12_4, 79, "4096.0", Range, kOld, nullptr},
    {vtSplit12_4, 79, "5000", Range, kOld, nullptr},
    {vtSplit12_4, 79, "-5", Range, kOld, nullptr},
    {vtSplit12_4, 79, "x", Same, kOld, nullptr},
    {vtSplit4_1_11, 82, "1.1.100", Ok, 6244, "1.1.0100"},
    {vtSplit4_1_11, 82, "15.1.2047", Ok, 65535, "15.1.2047"},
    {vtSplit4_1_11, 82, "1.2.100", Range, kOld, nullptr},
    {vtSplit4_1_11, 82, "16.0.0", Range, kOld, nullptr},
    {vtSplit4_1_11, 82, "1.1.2048", Range, kOld, nullptr},
    {vtSplit4_1_11, 82, "1.1", Same, kOld, nullptr},
    // times: hh:mm:ss or hh:mm, two-second resolution
    {vtTime, 6, "23:59:59", Ok, 43199, "23:59:58"},
    {vtTime, 6, "23:59", Ok, 43170, "23:59:00"},
    {vtTime, 6, " 7:05:03 ", Ok, 12751, "07:05:02"},
    {vtTime, 6, "24:00", Bad, kOld, nullptr},
    {vtTime, 6, "12:60", Bad, kOld, nullptr},
    {vtTime, 6, "12", Bad, kOld, nullptr},
    {vtTime, 6, "", Bad, kOld, nullptr},
    // dates in the form the grid shows; the register holds the years 2000-2127
    {vtDate, 7, "29.07.2016", Ok, 8445, "29.07.2016"},
    {vtDate, 7, "29.7.16", Ok, 8445, "29.07.2016"},
    {vtDate, 7, "1.1.2000", Ok, 33, "01.01.2000"},
    {vtDate, 7, "31.12.2127", Ok, 65439, "31.12.2127"},
    {vtDate, 7, "29.02.2000", Ok, 2 * 32 + 29, "29.02.2000"},
    {vtDate, 7, "1.1.2128", Bad, kOld, nullptr},
    {vtDate, 7, "31.12.1999", Bad, kOld, nullptr},
    {vtDate, 7, "29.02.2100", Bad, kOld, nullptr},
    {vtDate, 7, "31.04.2016", Bad, kOld, nullptr},
    {vtDate, 7, "29.07.216", Bad, kOld, nullptr},
    {vtDate, 7, "today", Bad, kOld, nullptr},
};

// Checks are EXPECT rather than ASSERT, so one failing entry does not hide those after it; type
// and text are printed to find the entry in the table.
TEST(ValueParse, EntryRulesGiveBackWhatWasTyped) {
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const ParseCase& c : kCases) {
        // The type code and the writable flag share one field of the row, so they are OR-ed
        // together, and the parser has to pick the type out from under the flag.
        const RowState row{c.address, static_cast<uint8_t>(c.type | RS_WRITABLE), kOld};
        const ParseResult r = ParseRowValue(QString::fromUtf8(c.text), row, german);
        EXPECT_EQ(r.status, c.status) << "type " << c.type << " text '" << c.text << "'";
        // Also checked for refused texts: the result must then carry the row's old value, not zero
        // or a half-parsed number.
        EXPECT_EQ(r.value, c.value) << "type " << c.type << " text '" << c.text << "'";
        // Just the accepted entries have a text to compare with.
        if (c.status == Ok) {
            // The poll stores a one-register value sign-extended, whatever the entry stored.
            const int32_t polled = c.type == vtCounter || c.type == vtSerial
                                       ? r.value
                                       : static_cast<int16_t>(r.value & 0xFFFF);
            // Formatting must undo the sign extension. "4095.15" is stored as 65535, polled as -1
            // and must still show 4095.15; the date 31.12.2127 is stored as 65439 and polled as
            // -97. Counters and serial numbers fill 32 bits, so cutting them to 16 would lose
            // their upper half.
            EXPECT_EQ(formatValue(c.type, polled), QString::fromLatin1(c.shown))
                << "type " << c.type << " text '" << c.text << "'";
        }
    }
}

// These rows lack the writable flag, and the same refusals are still expected, so the messages
// depend on type and text alone. The typed text is quoted as it was entered.
TEST(ValueParse, MessagesNameTheTypedText) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(ParseRowValue("70000", RowState{70, vtUnsigned, 0}, german).message,
              "Value out of range: 70000");
    // The text has the right form but names a day that February lacks, so this takes a calendar
    // check and not just a pattern match.
    EXPECT_EQ(ParseRowValue("31.02.2016", RowState{7, vtDate, 0}, german).message,
              "'31.02.2016' is not a valid date");
    EXPECT_EQ(ParseRowValue("25:00", RowState{6, vtTime, 0}, german).message,
              "'25:00' is not a valid time");
    // An accepted text leaves the message empty.
    EXPECT_TRUE(ParseRowValue("12", RowState{70, vtUnsigned, 0}, german).message.isEmpty());
}

// Besides the shown day.month.year form, the locale's own short date is accepted.
TEST(ValueParse, DatesInTheLocalesShortForm) {
    // The flag settles both expectations: the status, and whether the value is the packed date or
    // kOld.
    struct Case {
        QLocale locale;
        const char* text;
        bool ok;
    };
    // The accepted texts all mean 29 July 2016. "29/7/2016" is refused in the American locale
    // because its month comes first and there is no month 29; the parser must not swap the parts
    // to make it fit. The dotted form works there too, but the slashed form is refused in the
    // German locale.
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
        // The date packs as years since 2000, month and day: 16 * 512 + 7 * 32 + 29 = 8445.
        EXPECT_EQ(r.value, c.ok ? 8445 : kOld) << c.text;
    }
}

} // namespace
} // namespace tarvolin
