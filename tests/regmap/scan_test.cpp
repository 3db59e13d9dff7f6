// The scanf conversions over typed text, with both rules for numbers too large for 32 bits.
#include "regmap/scan.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarvolin {
namespace {

using Conversion = bool (TextScanner::*)(int64_t&);
constexpr Conversion U = &TextScanner::scanUnsigned;
constexpr Conversion I = &TextScanner::scanInteger;
constexpr Conversion X = &TextScanner::scanHex;
constexpr ScanOverflow Wrap = ScanOverflow::Wrap32;
constexpr ScanOverflow Saturate = ScanOverflow::Saturate;

TEST(TextScanner, LikeTheCConversions) {
    struct Case {
        const char* text;
        Conversion conversion;
        ScanOverflow overflow;
        std::optional<int64_t> value; // nothing: no conversion
    };
    const Case cases[] = {
        // The fields of a remote command: the low 32 bits.
        {" \t+42abc", I, Wrap, 42},
        {"-0x10", I, Wrap, 0xFFFFFFF0},
        {"09", I, Wrap, 0},
        {"0x", I, Wrap, 0},
        {"0xg", I, Wrap, 0},
        {"0X1f", I, Wrap, 31},
        {"4294967297", I, Wrap, 1},
        {"", I, Wrap, {}},
        {" x1", I, Wrap, {}},
        {"-", I, Wrap, {}},
        {"\xb9", I, Wrap, {}}, // Latin-1 superscript one is no digit
        {"0x1F", X, Wrap, 31},
        {"ffff", X, Wrap, 0xFFFF},
        {"-1", X, Wrap, 0xFFFFFFFF},
        {"g", X, Wrap, {}},
        {"010", X, Wrap, 16},
        {"-1", U, Wrap, 0xFFFFFFFF},
        // The value entry of the grids: far out of every range, with its sign.
        {"4294967297", I, Saturate, 4294967297},
        {"99999999999999", I, Saturate, int64_t{1} << 40},
        {"-0x7fffffffffff", I, Saturate, -(int64_t{1} << 40)},
        {"-0x10", I, Saturate, -16},
        {"010", I, Saturate, 8},
        {"0x1F", I, Saturate, 31},
        {"010", U, Saturate, 10},
        {"0x10", U, Saturate, 0},
        {"-5", U, Saturate, -5},
        {" \n12.5", U, Saturate, 12},
        {".5", U, Saturate, {}},
        {"ffffffffffff", X, Saturate, int64_t{1} << 40},
    };
    for (const Case& c : cases) {
        int64_t value = -12345;
        TextScanner scanner(c.text, c.overflow);
        const bool converted = (scanner.*c.conversion)(value);
        EXPECT_EQ(converted ? std::optional(value) : std::nullopt, c.value) << c.text;
        // A failed conversion consumes nothing.
        if (!converted) {
            EXPECT_EQ(scanner.position(), 0u) << c.text;
        }
    }
}

TEST(TextScanner, DottedNumbersCountLikeScanf) {
    struct Case {
        const char* text;
        int count;
        int64_t parts[3];
    };
    const Case cases[] = {
        {"1.2.3", 3, {1, 2, 3}},   {" 4. 5.6", 3, {4, 5, 6}}, {"7.8", 2, {7, 8, 0}},
        {"7 .8", 1, {7, 0, 0}},    {"x", 0, {0, 0, 0}},       {"1..2", 1, {1, 0, 0}},
        {"1.-2.3", 3, {1, -2, 3}},
    };
    for (const Case& c : cases) {
        int64_t parts[3] = {0, 0, 0};
        EXPECT_EQ(scanDottedUnsigned(c.text, parts, 3), c.count) << c.text;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(parts[i], c.parts[i]) << c.text << " part " << i;
    }
}

} // namespace
} // namespace tarvolin
