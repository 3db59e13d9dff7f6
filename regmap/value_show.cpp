/*
 * Turns a register's number into text by writing characters straight into the caller's buffer.
 * Each helper takes the write position and returns the one after its last character, so
 * formatValueTo can chain them for the parts of one value and get the length as end minus start.
 * No null character is written, so the returned length alone says where the text ends. formatValue
 * wraps the same path for callers that want a QString.
 */
#include "regmap/value_show.h"

#include <charconv>

namespace tarvolin {
namespace {

// Digits of an unsigned number, at least `width` of them with leading zeros ("%0<width>u").
char* unsignedText(char* out, uint32_t value, int width = 1) {
    // Ten digits hold the largest uint32_t, 4294967295.
    char digits[10];
    int n = 0;
    // Digits come out lowest first and are copied in reverse below; testing after the division
    // gives 0 its one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) *out++ = '0';
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* signedText(char* out, int32_t value) {
    if (value < 0) {
        *out++ = '-';
        // Negating as unsigned also covers INT32_MIN, whose positive counterpart no int32_t can
        // hold.
        return unsignedText(out, 0u - static_cast<uint32_t>(value));
    }
    return unsignedText(out, static_cast<uint32_t>(value));
}

char* hexWordText(char* out, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    *out++ = '0';
    *out++ = 'x';
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 0xF];
    return out;
}

// "%<width>.<precision>f" with a decimal point whatever locale the process runs in (Qt sets
// the C library's locale from the environment, where printf might print a decimal comma).
char* fixedPointText(char* out, double number, int width, int precision) {
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, precision);
    const int length = static_cast<int>(result.ptr - text);
    for (int i = length; i < width; ++i) *out++ = ' ';
    for (int i = 0; i < length; ++i) *out++ = text[i];
    return out;
}

} // namespace

std::size_t formatValueTo(unsigned typeCode, int32_t value, char* out) {
    // Serial numbers and counters use all 32 bits; the other types read only the low 16, as
    // unsigned u or signed s, so 0xFFFF is 65535 or -1.
    const uint32_t v = static_cast<uint32_t>(value);
    const unsigned u = v & 0xFFFF;
    const int s = static_cast<int16_t>(u);
    char* p = out;
    switch (typeCode & RS_TYPE_MASK) {
    case vtSigned:
        p = signedText(p, s);
        break;
    case vtHex:
        p = hexWordText(p, u);
        break;
    case vtSerial:
        p = unsignedText(p, v >> 28);
        *p++ = '.';
        // Nine digits fit the largest 28-bit number, 268435455; 0x3000002A shows as "3.000000042".
        p = unsignedText(p, v & 0x0FFFFFFF, 9);
        break;
    case vtCenti:
        p = fixedPointText(p, s * 0.01, 4, 2);
        break;
    case vtDate:
        // Day in the low five bits, month in the next four, years since 2000 above them: 12399
        // shows as "15.03.2024".
        p = unsignedText(p, u & 0x1F, 2);
        *p++ = '.';
        p = unsignedText(p, (u >> 5) & 0x0F, 2);
        *p++ = '.';
        p = unsignedText(p, (u >> 9) + 2000, 4);
        break;
    case vtTime:
        // The register counts two-second steps, 1800 an hour and 30 a minute: 22545 shows as
        // "12:31:30".
        p = unsignedText(p, u / 1800, 2);
        *p++ = ':';
        p = unsignedText(p, (u % 1800) / 30, 2);
        *p++ = ':';
        p = unsignedText(p, (u % 30) * 2, 2);
        break;
    case vtCounter:
        p = unsignedText(p, v);
        break;
    case vtMilli:
        p = fixedPointText(p, s * 0.001, 5, 3);
        break;
    case vtSplit12_4:
        p = unsignedText(p, u >> 4);
        *p++ = '.';
        p = unsignedText(p, u & 0x0F);
        break;
    case vtSplit4_1_11:
        p = unsignedText(p, u >> 12);
        *p++ = '.';
        p = unsignedText(p, (u >> 11) & 1);
        *p++ = '.';
        p = unsignedText(p, u & 0x07FF, 4);
        break;
    case vtStamp:
        // From the top: four bits of month, five of day, five of hour, two of quarter hours. 14266
        // shows as "15.03 14:30".
        p = unsignedText(p, (u >> 7) & 0x1F, 2);
        *p++ = '.';
        p = unsignedText(p, u >> 12, 2);
        *p++ = ' ';
        p = unsignedText(p, (u >> 2) & 0x1F, 2);
        *p++ = ':';
        p = unsignedText(p, (u & 3) * 15, 2);
        break;
    case vtVersion:
        p = unsignedText(p, u >> 8);
        *p++ = '.';
        p = unsignedText(p, u & 0xFF);
        break;
    default:
        p = unsignedText(p, u);
        break;
    }
    return static_cast<std::size_t>(p - out);
}

QString formatValue(unsigned typeCode, int32_t value) {
    char text[kValueTextCapacity];
    return QString::fromLatin1(text, static_cast<qsizetype>(formatValueTo(typeCode, value, text)));
}

} // namespace tarvolin
