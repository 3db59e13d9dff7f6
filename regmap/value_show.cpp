/*
 * Turns raw register values into text, picking the layout by type code. formatValue prepares three
 * readings of the value, 32 bits unsigned, low 16 bits unsigned and low 16 bits signed, and each
 * case uses the one its type needs. Results go through printed, or through fixedPoint for
 * decimals.
 */
#include "regmap/value_show.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace tarvolin {
namespace {

template <typename... Args> QString printed(const char* format, Args... args) {
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return QString::fromLatin1(text);
}

// "%<width>.<precision>f" with a decimal point whatever locale the process runs in (Qt sets
// the C library's locale from the environment, where printf might print a decimal comma).
QString fixedPoint(double number, int width, int precision) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, precision);
    // std::to_chars writes no terminating zero, so the length comes from the end pointer.
    const int length = static_cast<int>(result.ptr - text);
    QString shown = QString::fromLatin1(text, length);
    return shown.rightJustified(width, QLatin1Char(' '));
}

} // namespace

QString formatValue(unsigned typeCode, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const unsigned u = v & 0xFFFF;
    const int s = static_cast<int16_t>(u);
    switch (typeCode & RS_TYPE_MASK) {
    case vtSigned:
        return printed("%i", s);
    case vtHex:
        return printed("0x%04X", u);
    case vtSerial:
        // The low 28 bits reach 268435455, hence nine digits.
        return printed("%u.%09u", v >> 28, v & 0x0FFFFFFF);
    case vtCenti:
        return fixedPoint(s * 0.01, 4, 2);
    case vtDate:
        // 13007 splits into day 15, month 6 and year 25: "15.06.2025".
        return printed("%02u.%02u.%04u", u & 0x1F, (u >> 5) & 0x0F, (u >> 9) + 2000);
    case vtTime:
        // Counts two-second steps, 1800 an hour: 22517 shows as "12:30:34".
        return printed("%02u:%02u:%02u", u / 1800, (u % 1800) / 30, (u % 30) * 2);
    case vtCounter:
        return printed("%u", v);
    case vtMilli:
        return fixedPoint(s * 0.001, 5, 3);
    case vtSplit12_4:
        return printed("%u.%u", u >> 4, u & 0x0F);
    case vtSplit4_1_11:
        return printed("%u.%u.%04u", u >> 12, (u >> 11) & 1, u & 0x07FF);
    case vtStamp:
        // Minutes are kept in quarter hours: 26551 shows as "15.06 13:45".
        return printed("%02u.%02u %02u:%02u", (u >> 7) & 0x1F, u >> 12, (u >> 2) & 0x1F,
                       (u & 3) * 15);
    case vtVersion:
        return printed("%u.%u", u >> 8, u & 0xFF);
    default:
        return printed("%u", u);
    }
}

} // namespace tarvolin
